#!/bin/sh
# ./run.sh [ROM] [-d]: installs what is missing, builds Quibo and runs it.
set -eu
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target quibo
cd - >/dev/null
exec "$(dirname "$0")/build/quibo" "$@"
