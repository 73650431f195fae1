#!/usr/bin/env bash
# The package check of tools/install-deps.sh: with every package installed it
# runs no apt-get and needs no root; what is missing is named; an ordinary
# user without sudo is told to run it as root. The last case asks this
# machine's dpkg whether every listed name is a package that is installed,
# which a name that another package merely provides never is.
set -uo pipefail
script="$(cd "$(dirname "$0")/../.." && pwd)/tools/install-deps.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A PATH of its own: the fakes, and the few real tools the script uses.
bin="$work/bin"
mkdir -p "$bin"
for tool in bash awk grep cat; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
cat >"$bin/id" <<'FAKE'
#!/bin/bash
echo "${FAKE_UID:-1000}"
FAKE
cat >"$bin/apt-get" <<'FAKE'
#!/bin/bash
echo "apt-get $*" >>"$CALLS"
FAKE
# Reports each package named in $NOT_INSTALLED as not installed, those in
# $UNKNOWN not at all, and every other one as installed.
cat >"$bin/dpkg-query" <<'FAKE'
#!/bin/bash
shift 2
for p in "$@"; do
  case " $UNKNOWN " in *" $p "*) echo "dpkg-query: no packages found matching $p" >&2; continue ;; esac
  case " $NOT_INSTALLED " in *" $p "*) echo "$p not-installed" ;; *) echo "$p installed" ;; esac
done
FAKE
chmod +x "$bin"/*
export CALLS="$work/calls"

run() { PATH="$bin" bash "$script" "$@"; }

# Everything installed, ordinary user without sudo: nothing to do.
: >"$CALLS"
out=$(NOT_INSTALLED="" UNKNOWN="" run 2>&1) || fail "all installed: exit status $? ($out)"
[ -s "$CALLS" ] && fail "all installed: apt-get was called: $(cat "$CALLS")"
[ -z "$(NOT_INSTALLED="" UNKNOWN="" run --missing)" ] || fail "all installed: --missing lists packages"

# One package not installed, one unknown to dpkg: both are missing.
missing=$(NOT_INSTALLED="cmake" UNKNOWN="qt6-svg-dev" run --missing | tr '\n' ' ')
[ "$missing" = "cmake qt6-svg-dev " ] || fail "--missing gave '$missing'"

# Something missing, ordinary user, no sudo: a message, no apt-get.
: >"$CALLS"
out=$(NOT_INSTALLED="cmake" UNKNOWN="" run 2>&1) && fail "no sudo: exit status 0"
grep -q "Bitte als root ausführen" <<<"$out" || fail "no sudo: message missing ($out)"
[ -s "$CALLS" ] && fail "no sudo: apt-get was called"

# Something missing, root: apt-get installs just that.
: >"$CALLS"
FAKE_UID=0 NOT_INSTALLED="cmake" UNKNOWN="" run >/dev/null 2>&1 || fail "root: exit status $?"
grep -q "apt-get install .* cmake$" "$CALLS" || fail "root: apt-get install cmake not called ($(cat "$CALLS"))"

# This machine: the test command installed the list, so nothing is missing.
if command -v dpkg-query >/dev/null 2>&1; then
  real=$(bash "$script" --missing | tr '\n' ' ')
  [ -z "$real" ] || fail "installed, yet reported missing by dpkg: $real"
fi

[ "$failures" -eq 0 ] && echo "PASS: install-deps check" || exit 1
