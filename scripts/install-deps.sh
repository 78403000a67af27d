#!/bin/sh
# Installs, with apt-get, whatever the builds need and is not yet on this machine.
# Safe to run again: it does nothing when everything is present.
set -eu

need=""
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

for p in cmake ninja-build make clang-14 libclang-rt-14-dev g++ googletest libgtest-dev \
         libbenchmark-dev libfontconfig-dev libicu-dev libfreetype-dev libpng-dev libmd-dev pkgconf doxygen fontconfig fonts-dejavu-core python3-fonttools \
         g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 wine; do
  have_pkg "$p" || need="$need $p"
done

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_update=1
fi
have_pkg wine32:i386 || need="$need wine32:i386"

if [ -n "$need" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $need
fi

# A comma-decimal locale: the settings tests check that number text does not
# follow the host program's locale.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
