#!/bin/sh
# Rebuilds src/dsp/foundation/fstb/txt/unicode/CharDataTables.cpp from the ICU library of this
# machine (Debian package libicu-dev).
set -e
here="$(cd "$(dirname "$0")" && pwd)"
root="$here/../.."
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
c++ -std=c++17 -O1 -o "$tmp/gen_char_data" "$here/gen_char_data.cpp" $(pkg-config --cflags --libs icu-uc)
"$tmp/gen_char_data" "$root/src/dsp/foundation/fstb/txt/unicode/CharDataTables.cpp"
