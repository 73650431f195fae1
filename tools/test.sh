#!/usr/bin/env bash
# Builds Rendalix with AddressSanitizer and UBSan and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRENDALIX_SANITIZE=ON -DRENDALIX_TESTS=ON
cmake --build build-test --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
cd build-test
ctest --output-on-failure --parallel "$(nproc)" "$@"
cd ..
# Every parser of user or file text under libFuzzer for a short while; a
# longer run is "bash tools/fuzz.sh 600".
bash tools/fuzz.sh "${RENDALIX_FUZZ_SECONDS:-15}"
