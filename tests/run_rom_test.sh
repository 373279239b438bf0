#!/bin/sh
# run_rom_test.sh ROMRUN SCREENCMP ROM FRAMES EXPECTED.png
set -eu
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cd "$out"
"$1" "$3" --frames "$4" --screen screen.pgm --quiet
"$2" screen.pgm "$5"
