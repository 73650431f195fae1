#!/usr/bin/env bash
# Runs one test program with a fresh home and runtime folder of its own.
# With RENDALIX_TEST_AS_USER=1 a run started as root drops to the user
# "nobody", so that file permissions count as they do for our users.
set -e
scratch=$(mktemp -d "${TMPDIR:-/tmp}/rendalix-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/runtime" "$scratch/tmp"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
       XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" TMPDIR="$scratch/tmp"
if [ "${RENDALIX_TEST_AS_USER:-}" = 1 ] && [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$scratch"
  chmod 755 "$scratch"
  exec setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
fi
"$@"
