#!/bin/sh
# The flow a host developer follows, on Linux: the plain CMake build in
# Release (no presets, no -Werror) with its tests, `cmake --install` into a
# staging prefix, the installed library's names and dynamic symbols (exactly
# the seven exports; SONAME libzvfontlib.so.<major> with its links, which
# ldconfig recognises; -lzvfontlib from pkg-config), then the installed
# example host built against the installed package twice (find_package, at a
# language level below the headers' own, and pkg-config) and a C host that
# loads the library by the documented name, all run against the installed
# zvfmsd. Prints one summary line ("package: ...") and exits non-zero on a
# failure.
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
# Two programs at a time, as in the presets' runs (each has its own runtime
# directory and report folder).
ctest --test-dir "$build" -j2 --timeout 300 >>"$log" 2>&1 || fail "ctest (Release)"
rm -rf "$stage"
cmake --install "$build" --prefix "$stage" >>"$log" 2>&1 || fail "install"

# The library's file names and what it exports.
lib=$(find "$stage" -name 'libzvfontlib.so' | head -n 1)
[ -n "$lib" ] || fail "libzvfontlib.so in the install"
libdir=$(dirname "$lib")
major=$(sed -n 's/^project(zvfontlib VERSION \([0-9]*\)\..*/\1/p' CMakeLists.txt)
soname=$(objdump -p "$lib" | awk '$1 == "SONAME" { print $2 }')
{ [ "$soname" = "libzvfontlib.so.$major" ] && [ "$(readlink "$libdir/libzvfontlib.so")" = "$soname" ] &&
  real=$(readlink "$libdir/$soname") && [ -f "$libdir/$real" ] && [ ! -L "$libdir/$real" ]; } ||
  { ls -l "$libdir" >>"$log"; echo "SONAME: $soname" >>"$log"; fail "library names (SONAME libzvfontlib.so.$major and its links)"; }
exports=$(nm -D --defined-only "$libdir/$real" | awk '{ print $NF }' | sort | tr '\n' ' ')
seven="FinalizeLibrary GetClientInterface IsProxyConnected IsProxyRunning IsServiceInstalled IsServiceRunning StartProxy "
[ "$exports" = "$seven" ] ||
  { nm -D --defined-only "$libdir/$real" | head -n 40 >>"$log"; fail "exports (nm -D lists $(echo "$exports" | wc -w), not the seven)"; }
# ldconfig makes the SONAME link from the real file alone, as it does in a
# system prefix (it skips files whose names it does not take for libraries).
ldconfig_bin=$(command -v ldconfig || echo /sbin/ldconfig)
ldtest=$(mktemp -d)
cp "$libdir/$real" "$ldtest/"
"$ldconfig_bin" -n "$ldtest" >>"$log" 2>&1 && [ "$(readlink "$ldtest/$soname")" = "$real" ] ||
  { ls -l "$ldtest" >>"$log"; rm -rf "$ldtest"; fail "ldconfig -n (no $soname link)"; }
rm -rf "$ldtest"
pcdir=$(dirname "$(find "$stage" -name zvfontlib.pc | head -n 1)")
pclibs=$(PKG_CONFIG_PATH="$pcdir" pkg-config --libs zvfontlib)
case " $pclibs " in
  *" -lzvfontlib "*) ;;
  *) echo "pkg-config --libs: $pclibs" >>"$log"; fail "pkg-config --libs (no -lzvfontlib)" ;;
esac

# The example host as installed. Through find_package it is built at C++14
# with pedantic errors and the package's headers taken as the project's own
# (not -isystem, where pedantic errors are silent): the imported target must
# raise the level to what the public headers need.
example_src=$(find "$stage" -path '*/examples/settings_host/CMakeLists.txt' | head -n 1)
[ -n "$example_src" ] || fail "the example host in the install"
example_src=$(dirname "$example_src")
rm -rf build/example-cmake  # an older tree may have been configured from examples/ in the source
cmake -S "$example_src" -B build/example-cmake -G Ninja -DCMAKE_PREFIX_PATH="$stage" \
  -DCMAKE_CXX_STANDARD=14 -DCMAKE_CXX_FLAGS=-pedantic-errors -DCMAKE_NO_SYSTEM_FROM_IMPORTED=ON >>"$log" 2>&1 &&
  cmake --build build/example-cmake >>"$log" 2>&1 || fail "example through find_package"
mkdir -p build/example-pc
PKG_CONFIG_PATH="$pcdir" c++ -std=c++17 -o build/example-pc/settings_host "$example_src/main.cpp" \
  $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs zvfontlib) -pthread >>"$log" 2>&1 ||
  fail "example through pkg-config"
# A C host that loads the library at run time by the name the headers give.
cc -std=c99 -pedantic-errors -Wall -Wextra -Werror -o build/example-pc/dlopen_host tests/package/dlopen_host.c \
  $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags zvfontlib) -ldl >>"$log" 2>&1 || fail "C host through pkg-config"

# The hosts against the installed service, in a private runtime directory.
ZVFMS_RUNTIME_DIR=$(mktemp -d)
export ZVFMS_RUNTIME_DIR
service_pid=""
cleanup() {
  if [ -n "$service_pid" ]; then kill "$service_pid" 2>/dev/null; wait "$service_pid" 2>/dev/null; fi
  rm -rf "$ZVFMS_RUNTIME_DIR"
}
trap cleanup EXIT INT TERM
"$stage/bin/zvfmsd" --memory >>"$log" 2>&1 &
service_pid=$!
tries=0
until grep -qx 'state=4' "$ZVFMS_RUNTIME_DIR/services/ZVfms" 2>/dev/null; do
  tries=$((tries + 1))
  { [ "$tries" -gt 200 ] || ! kill -0 "$service_pid" 2>/dev/null; } && fail "zvfmsd start"
  sleep 0.05
done
for example in build/example-cmake/settings_host build/example-pc/settings_host build/example-pc/dlopen_host; do
  LD_LIBRARY_PATH="$libdir" "$example" Example Host "$example" >>"$log" 2>&1 || fail "running $example"
done
"$stage/bin/zvfontctl" settings get Example Host >>"$log" 2>&1 || fail "zvfontctl from the install"
tests=$(grep -Eo '[0-9]+% tests passed.*' "$log" | tail -n 1)
summary "Release build and tests (${tests:-no tests}), install ($soname exporting the seven, ldconfig, -lzvfontlib), example via find_package and pkg-config, C host by dlopen: ok"
