#!/bin/sh
# Installs, with apt-get, what the named targets need and is not yet on this
# machine. Safe to run again: it does nothing when everything is present.
#
#   install-deps.sh [SET...]     SET: all (the default), demo, docs, package,
#                                linux, linux-tsan, windows, bench, fuzz, soak
#
# `make test` asks for all; `make demo` only for what the Linux demo builds
# and runs, `make docs` only for Doxygen and its input filter.
set -eu

# The Linux build of the library, zvfmsd and zvfontctl: compilers, lld (the
# faster linker, cmake/linker.cmake), fontconfig, FreeType, libpng and SQLite
# (the stand-in service), libmd, and fontTools for the generated test and demo
# fonts.
linux_build="cmake ninja-build make g++ lld pkgconf libfontconfig-dev libfreetype-dev libpng-dev libmd-dev libicu-dev
             libsqlite3-dev fontconfig python3-fonttools libcli11-dev nlohmann-json3-dev"
# What the GoogleTest suites add (a font file the preview tests draw).
tests="googletest libgtest-dev fonts-dejavu-core"
clang="clang-14 libclang-rt-14-dev"
windows="cmake ninja-build make googletest python3-fonttools libcli11-dev nlohmann-json3-dev
         g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 wine"

wanted=""       # package names
want_i386=0     # the x86 tests run under wine32:i386
want_locale=0   # the settings tests need a comma-decimal locale
add_set() {
  case "$1" in
    demo) wanted="$wanted $linux_build fonts-dejavu-core" ;;
    docs) wanted="$wanted doxygen python3" ;;
    package) wanted="$wanted $linux_build $tests binutils"; want_locale=1 ;;
    linux) wanted="$wanted $linux_build $tests"; want_locale=1 ;;
    linux-tsan) wanted="$wanted $linux_build $tests $clang"; want_locale=1 ;;
    windows | win64 | win32) wanted="$wanted $windows"; want_i386=1; want_locale=1 ;;
    bench) wanted="$wanted $linux_build libbenchmark-dev" ;;
    fuzz) wanted="$wanted $linux_build $clang" ;;
    soak) wanted="$wanted $linux_build $tests $clang" ;;
    all) for s in demo docs package linux linux-tsan windows bench fuzz soak; do add_set "$s"; done ;;
    *) echo "install-deps.sh: unknown set '$1' (all, demo, docs, package, linux, linux-tsan, windows, bench, fuzz, soak)" >&2
       exit 2 ;;
  esac
}
[ "$#" -gt 0 ] || set -- all
for s in "$@"; do add_set "$s"; done

need=""
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for p in $(printf '%s\n' $wanted | sort -u); do
  have_pkg "$p" || need="$need $p"
done

if [ "$want_i386" -eq 1 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  have_pkg wine32:i386 || need="$need wine32:i386"
fi

if [ -n "$need" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $need
fi

# A comma-decimal locale: the settings tests check that number text does not
# follow the host program's locale.
if [ "$want_locale" -eq 1 ] && ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
