#!/usr/bin/env bash
# Builds the benchmarks optimised and runs them; generated tables are kept in
# build-bench/data and reused. Arguments: the table sizes (default 10000,
# 100000 and 1000000).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DRENDALIX_TESTS=OFF -DRENDALIX_BENCH=ON
cmake --build build-bench --parallel "$(nproc)" --target bench_table bench_form bench_print bench_journal bench_listprint bench_csv bench_savewhilereading bench_changechain bench_bookcheck bench_taxexports bench_startup bench_einvoice bench_seats
mkdir -p build-bench/data
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000 1000000)
echo "## Table engine"
build-bench/bench/bench_table build-bench/data "${sizes[@]}"
echo
echo "## Start-up and the receipt shown (cold as root only)"
for n in "${sizes[@]}"; do
  build-bench/bench/bench_startup "build-bench/data/receipts-$n/rendalix.db" --cold
  echo
done
echo
echo "## Main window"
for n in "${sizes[@]}"; do
  build-bench/bench/bench_form "build-bench/data/receipts-$n/rendalix.db"
  echo
done
echo
echo "## Journal per post (largest table)"
build-bench/bench/bench_journal "build-bench/data/receipts-${sizes[-1]}/rendalix.db"
echo
echo "## Receipt print"
build-bench/bench/bench_print
echo
echo "## E-invoice of a receipt"
build-bench/bench/bench_einvoice
echo
echo "## List print"
for n in "${sizes[@]}"; do
  build-bench/bench/bench_listprint "build-bench/data/receipts-$n/rendalix.db"
  echo
done
echo
echo "## CSV export"
for n in "${sizes[@]}"; do
  build-bench/bench/bench_csv "build-bench/data/receipts-$n/rendalix.db"
done
echo
echo "## Saving while a whole list is read"
for n in "${sizes[@]}"; do
  build-bench/bench/bench_savewhilereading "build-bench/data/receipts-$n/rendalix.db"
done
echo
echo "## Change journal's chain"
build-bench/bench/bench_changechain
echo
echo "## Change journal: posts, the whole check, the check at opening"
for n in "${sizes[@]}"; do
  build-bench/bench/bench_bookcheck "build-bench/data/receipts-$n/rendalix.db"
done
echo
echo "## DATEV booking batch and the folder for the tax audit"
for n in "${sizes[@]}"; do
  build-bench/bench/bench_taxexports "build-bench/data/receipts-$n/rendalix.db"
done
echo
echo "## Several seats: saves on a server book (a throwaway PostgreSQL on a Unix socket) beside the folder book"
if bash tests/pg/pg-server.sh start build-bench/pg.info; then
  trap 'bash tests/pg/pg-server.sh stop build-bench/pg.info' EXIT
  build-bench/bench/bench_seats "$(head -1 build-bench/pg.info)" build-bench/data "${sizes[0]}"
  echo
  echo "## The table engine on both books, side by side: the same receipts in a folder and on the server"
  build-bench/bench/bench_table build-bench/data "${sizes[@]}" --server "$(head -1 build-bench/pg.info)"
  for n in "${sizes[@]}"; do
    build-bench/bench/bench_csv --server "$(head -1 build-bench/pg.info) dbname=bench_tabelle_$n"
  done
fi
