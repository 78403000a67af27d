#!/bin/sh
# Builds the API reference (build/docs/html/index.html) and lists every public
# declaration that has no documentation; exits non-zero when there is one.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
mkdir -p build/docs
doxygen docs/Doxyfile
count=$(grep -c 'warning:' build/docs/warnings.log || true)
if [ "$count" -gt 0 ]; then
  sed "s|$root/||" build/docs/warnings.log
  echo "make docs: $count warnings (undocumented or malformed public declarations)"
  exit 1
fi
echo "make docs: build/docs/html/index.html"
