#!/usr/bin/env bash
# Builds Rendalix with AddressSanitizer and UBSan, warnings as errors, and
# runs every test headless; then the tests of what runs on threads of its own
# again under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --tests
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRENDALIX_SANITIZE=ON -DRENDALIX_WERROR=ON \
  -DRENDALIX_TESTS=ON
cmake --build build-test --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
cd build-test
ctest --output-on-failure --parallel "$(nproc)" "$@"
cd ..
# The threaded tests: the list recording's reader, the PDF halves, the CSV
# export, the table's reader on its own connection, the jobs, the tax exports (the audit export
# formats on helpers), the tax exports from the menu, a period's e-invoices from the menu,
# seats saving at once on the server book and the window's list exported from it.
threaded=(tst_table tst_listprint tst_listpreview tst_csvexport tst_jobs tst_bookcheck tst_taxexports tst_exportcommands
  tst_einvoicewindow tst_pg tst_serverwindow)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRENDALIX_TSAN=ON -DRENDALIX_WERROR=ON \
  -DRENDALIX_TESTS=ON
cmake --build build-tsan --parallel "$(nproc)" --target "${threaded[@]}"
(cd build-tsan && ctest --output-on-failure --parallel "$(nproc)" -R "^($(IFS='|'; echo "${threaded[*]}"))\$")
# Every parser of user or file text under libFuzzer for a short while; a
# longer run is "bash tools/fuzz.sh 600".
bash tools/fuzz.sh "${RENDALIX_FUZZ_SECONDS:-15}"
