#!/usr/bin/env bash
# Builds Rendalix and starts it on its database; creates the empty tables on
# the first start, as an installer would.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRENDALIX_TESTS=OFF
cmake --build build --parallel "$(nproc)" --target rendalix rendalix-setup Rendalix_Sichern
build/rendalix-setup --if-no-tables
exec build/rendalix "$@"
