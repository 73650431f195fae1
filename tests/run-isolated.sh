#!/usr/bin/env bash
# Runs one test program with a fresh home and runtime folder of its own.
# With RENDALIX_TEST_AS_USER=1 a run started as root drops to the user
# "nobody", so that file permissions count as they do for our users; the
# program and the files it needs from the build are copied into the scratch
# folder first, since the build may lie where nobody cannot reach.
set -e
base="${TMPDIR:-/tmp}"
[ "${RENDALIX_TEST_AS_USER:-}" = 1 ] && base=/tmp # open to every user, whatever TMPDIR is
scratch=$(mktemp -d "$base/rendalix-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/cache" "$scratch/runtime" "$scratch/tmp"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
       XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/runtime" TMPDIR="$scratch/tmp"
if [ "${RENDALIX_TEST_AS_USER:-}" = 1 ] && [ "$(id -u)" -eq 0 ]; then
  mkdir "$scratch/bin"
  cp "$1" "$scratch/bin/"
  program="$scratch/bin/$(basename "$1")"
  shift
  if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^:]*) ]]; then
    cp "${BASH_REMATCH[1]}" "$scratch/bin/lsan.supp"
    LSAN_OPTIONS="${LSAN_OPTIONS/${BASH_REMATCH[1]}/$scratch/bin/lsan.supp}"
  fi
  if [ -n "${LOCPATH:-}" ]; then
    cp -r "$LOCPATH" "$scratch/locale"
    export LOCPATH="$scratch/locale"
  fi
  chown -R nobody:nogroup "$scratch"
  chmod 755 "$scratch"
  # The scratch folder's parent may itself be closed to others.
  if ! setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$program"; then
    echo "SKIP: the user nobody cannot reach $scratch" >&2
    exit 0
  fi
  exec setpriv --reuid=nobody --regid=nogroup --clear-groups "$program" "$@"
fi
"$@"
