#!/bin/sh
# Compiles Korvel's Windows-only files that need no Qt with the mingw-w64 cross compiler
# (warnings are errors), then links them into a DLL against Windows' import libraries, so
# that a call the Windows API does not have, or a Qt include slipped into one of them,
# fails here on Linux.
#   mingw_check.sh COMPILER OUTDIR SOURCE.cpp...
set -eu
compiler="$1"
out="$2"
shift 2
if ! command -v "$compiler" >/dev/null 2>&1; then
  echo "mingw check: $compiler not found (scripts/install-deps installs g++-mingw-w64-x86-64)" >&2
  exit 1
fi
rm -rf "$out"
mkdir -p "$out"
objects=""
for source in "$@"; do
  object="$out/$(basename "$source" .cpp).o"
  echo "mingw check: $source"
  "$compiler" -std=c++20 -Wall -Wextra -Werror -DUNICODE -D_UNICODE -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 \
    -I "$(dirname "$source")" -c "$source" -o "$object"
  objects="$objects $object"
done
# shellcheck disable=SC2086
"$compiler" -shared -o "$out/korvel-windows-check.dll" $objects -Wl,--no-undefined \
  -static-libgcc -static-libstdc++ -ladvapi32 -luser32 -lkernel32
echo "mingw check: $# files compiled and linked for x86_64 Windows"
