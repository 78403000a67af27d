#!/bin/sh
# The library against the stand-in service, end to end, on Linux: builds the
# stand-in service (zvfmsd), the command-line host (zvfontctl) and the shared
# library in an optimised build without sanitizers (build/demo), then runs a
# short tour in a private runtime directory: the service queries, a connection
# that becomes ready and is disconnected, the same connection traced into a
# file, settings read and changed by one client and seen by another, feature
# requests answered through callbacks (views, a preview, groups, tags,
# libraries, plug-ins, the cycle, registry problems, ignored fonts), change
# notifications one client makes and another hears, the groups clients made
# still there after the service restarts and after kill -9 (the model is kept
# in SQLite in the service's state directory), a generated font loaded
# and unloaded through the service's work queue, the session's fonts reported
# to the service by a watching client, the machine's fonts listed and
# previews of font files drawn by the service (build/demo/preview.png), and a
# service that is still starting.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build="$root/build/demo"

say() { printf '\n== %s\n' "$*"; }

say "Building zvfmsd, zvfontctl and libzvfontlib.so (build/demo)"
mkdir -p build
if ! cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZVF_BUILD_TESTS=OFF \
     >build/demo.configure.log 2>&1; then
  cat build/demo.configure.log; exit 1
fi
cmake --build "$build" --target zvfmsd zvfontctl zvfontlib >build/demo.build.log 2>&1 ||
  { cat build/demo.build.log; exit 1; }

# Everything the service and the library publish (the pipe, the service's
# state, lock files) lives in this directory and goes with it.
ZVFMS_RUNTIME_DIR=$(mktemp -d)
export ZVFMS_RUNTIME_DIR
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  rm -rf "$ZVFMS_RUNTIME_DIR"
}
trap cleanup EXIT INT TERM

ctl() { printf '$ zvfontctl %s\n' "$*"; "$build/zvfontctl" "$@"; }

# The service keeps its model here (model.db), not in the user's own data
# folder, and it goes with the runtime directory.
kept_state="$ZVFMS_RUNTIME_DIR/zvfmsd-state"

# Starts zvfmsd on the demo's state with the given options and waits (at most
# 10 s) until it reports itself running in its state file.
start_service() {
  printf '$ zvfmsd --state $STATE%s &\n' "${*:+ $*}"
  "$build/zvfmsd" --state "$kept_state" "$@" &
  service_pid=$!
  state="$ZVFMS_RUNTIME_DIR/services/ZVfms"
  tries=0
  until grep -qx 'state=4' "$state" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$service_pid" 2>/dev/null; then
      echo "zvfmsd did not start"; exit 1
    fi
    sleep 0.05
  done
}

# Asks zvfmsd to end (as Ctrl+C does) and waits for it.
stop_service() {
  printf '$ kill -INT %s   # stop zvfmsd\n' "$service_pid"
  kill -INT "$service_pid"
  wait "$service_pid" || true
  service_pid=""
}

say "No service yet: the library finds nothing"
ctl status

say "The stand-in service starts and publishes itself as service \"ZVfms\""
start_service
ctl status

say "A host connects: handshake, status ready, then Disconnect with a stop method"
ctl --verbose connect --hold-ms 200   # --verbose: the connection's steps, on stderr
sleep 0.2  # let the service print that the connection ended

say "The opt-in trace: with ZVF_TRACE=<file> the library writes its log lines (time, thread, kind, tag) there"
trace_file="$ZVFMS_RUNTIME_DIR/trace.log"
printf '$ ZVF_TRACE=%s zvfontctl connect\n' "$trace_file"
ZVF_TRACE="$trace_file" "$build/zvfontctl" connect >/dev/null
echo "--- $(wc -l <"$trace_file") lines; the handshake's:"
grep -E ' Sockets\.Handshake: ' "$trace_file" | head -n 8 | sed 's/^/    /'
sleep 0.2  # let the service print that the connection ended

say "Settings: read one, then a set in one client reaches another client"
ctl settings get View Zoom
watch_out="$ZVFMS_RUNTIME_DIR/watch.out"
printf '$ zvfontctl settings watch View Columns &   # a second client, loaded and watching\n'
"$build/zvfontctl" --verbose settings watch View Columns --timeout-ms 10000 >"$watch_out" 2>&1 &
watch_pid=$!
tries=0
until grep -q '^watching' "$watch_out" 2>/dev/null; do
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ] || ! kill -0 "$watch_pid" 2>/dev/null; then cat "$watch_out"; echo "watcher did not start"; exit 1; fi
  sleep 0.05
done
ctl settings set View Columns 6
wait "$watch_pid" || { cat "$watch_out"; echo "the change did not reach the watching client"; exit 1; }
echo "--- the watching client printed:"
sed 's/^/    /' "$watch_out"
sleep 0.2  # let the service print that the connections ended

say "Features on request and callback: views, a preview, groups, tags, libraries"
ctl views active
ctl views list 1
ctl preview 3 "Hello" 20
ctl groups add Display 1
ctl groups list --json
ctl tags add 1 bookish warm
ctl libraries list
sleep 0.2

say "The service refuses what it cannot do: the reason on stderr, exit code 1"
ctl groups move 1 2 || echo "(exit $?)"
ctl groups delete 999 || echo "(exit $?)"
ctl libraries add Nope /does/not/exist || echo "(exit $?)"
ctl plugins install 999 || echo "(exit $?)"
ctl tags add 999 ghost || echo "(exit $?)"
echo "--- and a usage error is refused before anything is loaded, exit code 2:"
ctl groups add Display 99999999999 || echo "(exit $?)"
sleep 0.2

say "Plug-ins, the maintenance cycle, registry problems and ignored fonts"
ctl plugins list
ctl cycle
ctl registry list
ctl ignored list

say "Change notifications: a watching client hears the changes another client makes"
changes_out="$ZVFMS_RUNTIME_DIR/changes.out"
printf '$ zvfontctl watch --count 6 &   # a second client, subscribed to every kind of change\n'
"$build/zvfontctl" --verbose watch --count 6 --timeout-ms 10000 >"$changes_out" 2>&1 &
changes_pid=$!
tries=0
until grep -q '^watching' "$changes_out" 2>/dev/null; do
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ] || ! kill -0 "$changes_pid" 2>/dev/null; then cat "$changes_out"; echo "watcher did not start"; exit 1; fi
  sleep 0.05
done
ctl groups add Headlines
ctl tags add 2 elegant
ctl plugins install 2
ctl ignored unignore 101
wait "$changes_pid" || { cat "$changes_out"; echo "the changes did not reach the watching client"; exit 1; }
echo "--- the watching client printed:"
grep '^change' "$changes_out" | sed 's/^/    /'
sleep 0.2

say "The model is kept: the groups clients made are still there after a restart, and after kill -9"
stop_service
start_service
ctl groups list
ctl groups add "Made before kill -9"
printf '$ kill -9 %s   # no chance to save anything on the way out\n' "$service_pid"
kill -9 "$service_pid"
wait "$service_pid" 2>/dev/null || true
service_pid=""
rm -f "$ZVFMS_RUNTIME_DIR/services/ZVfms"  # the description a killed service leaves behind
start_service
ctl groups list
sleep 0.2

say "Fonts through the service's work queue: a generated font is loaded for the session and unloaded"
# The user's font and cache folders point into the runtime directory: the demo
# leaves the real ones alone. fc-list is another fontconfig program of the user.
XDG_DATA_HOME="$ZVFMS_RUNTIME_DIR/data"
XDG_CACHE_HOME="$ZVFMS_RUNTIME_DIR/cache"
export XDG_DATA_HOME XDG_CACHE_HOME
font_dir="$ZVFMS_RUNTIME_DIR/fonts"
font=$(/usr/bin/python3 scripts/gen-test-fonts.py "$font_dir" "Zv Demo Sans")
listed() {
  printf '$ zvfontctl fonts list | grep "Zv Demo Sans"; fc-list -q "Zv Demo Sans"\n'
  out=$("$build/zvfontctl" fonts list | grep "Zv Demo Sans" || true)
  if [ -n "$out" ]; then printf '%s\n' "$out" | sed 's/^/    /'; else echo "    (not in the enumeration)"; fi
  if fc-list -q "Zv Demo Sans"; then echo "    fc-list: listed"; else echo "    fc-list: not listed"; fi
}
listed
ctl fonts load "$font" "$font_dir/missing.ttf" || true
listed
ctl fonts unload "$font"
listed
sleep 0.2

say "Font status: a watching client is made responsible for the session's fonts; the service records its snapshots"
# Waits (at most 10 s) until the watcher's output has a line matching $1.
await_line() {
  tries=0
  until grep -q "$1" "$status_out" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$status_pid" 2>/dev/null; then cat "$status_out"; echo "no \"$1\" from the watcher"; exit 1; fi
    sleep 0.05
  done
}
status_out="$ZVFMS_RUNTIME_DIR/fontwatch.out"
printf '$ zvfontctl fonts watch --count 2 --period-ms 200 &   # offers to pass font changes through\n'
"$build/zvfontctl" --verbose fonts watch --count 2 --period-ms 200 --timeout-ms 20000 >"$status_out" 2>&1 &
status_pid=$!
await_line '^watching'
sleep 0.3
ctl fonts load "$font"
await_line '^change 1'
ctl fonts unload "$font"
wait "$status_pid" || { cat "$status_out"; echo "the watcher did not see both changes"; exit 1; }
echo "--- the watching client printed:"
grep -E '^(watching|change|  [+-])' "$status_out" | sed 's/^/    /'
sleep 0.2

stop_service
ctl status

say "Real fonts: the service lists the machine's fonts with their files and draws previews of them (FreeType on Linux, GDI on Windows)"
damaged="$ZVFMS_RUNTIME_DIR/damaged.ttf"
head -c 300 "$font" >"$damaged"
dejavu=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
preview_text=""
start_service --catalogue system
printf '$ zvfontctl views all | head -n 6\n'
"$build/zvfontctl" views all | head -n 6
if [ -f "$dejavu" ]; then
  # A font of the machine, drawn from the file the system names for it.
  preview_text="$root/build/demo/preview-text.png"
  ctl summary "DejaVu Sans"   # a family alone names its regular face
  ctl preview "DejaVu Sans" --text "The quick brown fox jumps over the lazy dog" --size 48 -o "$preview_text"
fi
stop_service
# Font files named to the service are drawn from them too.
start_service --font "$font" --font "$damaged"
ctl summary "Zv Demo Sans"
ctl summary --font "$font" --json   # a catalogued font file, by its path
preview="$root/build/demo/preview.png"
ctl preview "Zv Demo Sans" --text "ZVFONTLIB" --size 48 -o "$preview"
echo "--- a damaged font file is answered with the reason:"
ctl summary damaged.ttf || true
ctl preview damaged.ttf || true
stop_service
echo "--- the previews are in $preview${preview_text:+ and $preview_text}"
echo "    (Zv Demo Sans is a generated test font: its capitals A-Z are simple strokes, other characters show its missing-glyph box)"

say "A service that is still starting: the host hears OnServiceStarting"
start_service --status starting
ctl connect || true
sleep 0.2
stop_service

say "The machine as an error report describes it"
ctl sysinfo

say "An error report, written as the library writes one (UTF-16LE; shown as UTF-8)"
XDG_STATE_HOME="$ZVFMS_RUNTIME_DIR/state"
export XDG_STATE_HOME
report=$(ctl report "Demo: a report on request" | tail -n 1)
printf '%s\n' "$report"
iconv -f UTF-16 -t UTF-8 "$report" | tr -d '\r'

say "Done: the service has stopped and the runtime directory is removed"
