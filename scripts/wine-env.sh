#!/bin/sh
# Creates the project's own wine prefix (once) and keeps a wineserver running
# for it, so CTest does not wait for wineserver to linger after every program.
#   scripts/wine-env.sh start | stop
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="$root/build/wineprefix"
export WINEDEBUG=-all
unset DISPLAY || true

case "${1:-start}" in
  start)
    mkdir -p "$root/build"
    # A prefix made before wine32 was installed cannot run x86 programs: the
    # marker file says it was made with both loaders present.
    if [ -d "$WINEPREFIX" ] && [ ! -f "$WINEPREFIX/.zvf-ready" ]; then
      rm -rf "$WINEPREFIX"
    fi
    wineserver -p </dev/null >/dev/null 2>&1 || true
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
    touch "$WINEPREFIX/.zvf-ready"
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
esac
