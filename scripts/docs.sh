#!/bin/sh
# Builds the API reference (build/docs/html/index.html) and lists every public
# declaration that has no documentation; exits non-zero when there is one.
# The reference carries the library's version (from the top-level
# CMakeLists.txt) and the public version header made from it, as a build
# would make it.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
version=$(sed -n 's/^project(zvfontlib VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "make docs: no version in CMakeLists.txt"; exit 1; }
generated=build/docs/generated/include/fontlibapi
mkdir -p "$generated"
IFS=. read -r major minor release build <<EOV
$version
EOV
sed -e "s/@PROJECT_VERSION_MAJOR@/$major/g" -e "s/@PROJECT_VERSION_MINOR@/$minor/g" \
    -e "s/@PROJECT_VERSION_PATCH@/$release/g" -e "s/@PROJECT_VERSION_TWEAK@/$build/g" \
    -e "s/@PROJECT_VERSION@/$version/g" cmake/templates/version.h.in >"$generated/version.h"
{ cat docs/Doxyfile; echo "PROJECT_NUMBER = $version"; echo "INPUT += $generated"; } | doxygen -
count=$(grep -c 'warning:' build/docs/warnings.log || true)
if [ "$count" -gt 0 ]; then
  sed "s|$root/||" build/docs/warnings.log
  echo "make docs: $count warnings (undocumented or malformed public declarations)"
  exit 1
fi
echo "make docs: zvfontlib $version, build/docs/html/index.html"
