#!/bin/sh
# The flow a host developer follows, on Linux: the plain CMake build in
# Release (no presets, no -Werror) with its tests, `cmake --install` into a
# staging prefix, then the example host built against the installed package
# twice (find_package and pkg-config) and run against the installed zvfmsd.
# Prints one summary line ("package: ...") and exits non-zero on a failure.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build="$root/build/release"
stage="$root/build/stage"
log="$root/build/package.log"
summary() { echo "package: $*" >> build/summary.txt; echo "== package: $*"; }
fail() { tail -n 40 "$log"; summary "$1 FAILED"; exit 1; }
mkdir -p build
: >"$log"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >>"$log" 2>&1 || fail "configure"
cmake --build "$build" >>"$log" 2>&1 || fail "build"
ctest --test-dir "$build" --timeout 300 >>"$log" 2>&1 || fail "ctest (Release)"
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >>"$log" 2>&1 || fail "install"

cmake -S examples/settings_host -B build/example-cmake -G Ninja -DCMAKE_PREFIX_PATH="$stage" >>"$log" 2>&1 &&
  cmake --build build/example-cmake >>"$log" 2>&1 || fail "example through find_package"
pcdir=$(dirname "$(find "$stage" -name zvfontlib.pc | head -n 1)")
mkdir -p build/example-pc
PKG_CONFIG_PATH="$pcdir" c++ -std=c++17 -o build/example-pc/settings_host examples/settings_host/main.cpp \
  $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs zvfontlib) -pthread >>"$log" 2>&1 ||
  fail "example through pkg-config"

# Both examples against the installed service, in a private runtime directory.
ZVFMS_RUNTIME_DIR=$(mktemp -d)
export ZVFMS_RUNTIME_DIR
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null; fi
  rm -rf "$ZVFMS_RUNTIME_DIR"
}
trap cleanup EXIT INT TERM
"$stage/bin/zvfmsd" >>"$log" 2>&1 &
service_pid=$!
tries=0
until grep -qx 'state=4' "$ZVFMS_RUNTIME_DIR/services/ZVfms" 2>/dev/null; do
  tries=$((tries + 1))
  { [ "$tries" -gt 200 ] || ! kill -0 "$service_pid" 2>/dev/null; } && fail "zvfmsd start"
  sleep 0.05
done
libdir=$(dirname "$(find "$stage" -name 'zvfontlib.so' | head -n 1)")
for example in build/example-cmake/settings_host build/example-pc/settings_host; do
  LD_LIBRARY_PATH="$libdir" "$example" Example Host "$example" >>"$log" 2>&1 || fail "running $example"
done
"$stage/bin/zvfontctl" settings get Example Host >>"$log" 2>&1 || fail "zvfontctl from the install"
tests=$(grep -Eo '[0-9]+% tests passed.*' "$log" | tail -n 1)
summary "Release build and tests (${tests:-no tests}), install, example via find_package and pkg-config: ok"
