#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, AddressSanitizer, UBSan) into
# build-fuzz/ and runs each for SECONDS (default 60) on its seed corpus in
# fuzz/corpus/<name>. New inputs go to build-fuzz/corpus/<name>; a crash
# leaves its input in build-fuzz/crashes/ and ends the run with status 1.
#
#   bash tools/fuzz.sh [SECONDS] [NAME ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
names=("$@")
[ ${#names[@]} -eq 0 ] && names=(numbers dates markup filter alias journal)

bash tools/install-deps.sh
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DRENDALIX_FUZZ=ON -DRENDALIX_TESTS=OFF >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" --target $(printf 'fuzz_%s ' "${names[@]}")

export QT_QPA_PLATFORM=offscreen LANG=de_DE.UTF-8
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p build-fuzz/crashes
status=0
for name in "${names[@]}"; do
  mkdir -p "build-fuzz/corpus/$name"
  echo "== fuzz_$name: $seconds s"
  if ! build-fuzz/fuzz/fuzz_"$name" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
       -print_final_stats=1 -artifact_prefix="build-fuzz/crashes/$name-" \
       "build-fuzz/corpus/$name" "fuzz/corpus/$name" 2>"build-fuzz/fuzz_$name.log"; then
    echo "fuzz_$name FAILED, see build-fuzz/fuzz_$name.log" >&2
    tail -40 "build-fuzz/fuzz_$name.log" >&2
    status=1
  fi
  grep -E "^stat::(number_of_executed_units|peak_rss_mb)|Done [0-9]+ runs" "build-fuzz/fuzz_$name.log" || true
done
exit $status
