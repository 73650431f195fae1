#!/usr/bin/env bash
# The e-invoices tst_einvoice writes, against the published EN 16931 and
# XRechnung business rules (the checker proves itself first).
#
#   check-rules.sh TST_EINVOICE RULES-FOLDER CHECKER-FOLDER
set -euo pipefail
test_program=$1 rules=$2 checker=$3
if [ -z "$rules" ] || [ ! -f "$rules/README.md" ]; then
  echo "SKIP: the published e-invoice rules are not on this machine"
  exit 77
fi
if [ ! -d "$checker/node_modules/node-schematron" ]; then
  echo "The rules' checker is not installed: run tools/install-deps.sh" >&2
  exit 1
fi
kept=$(mktemp -d)
trap 'rm -rf "$kept"' EXIT
RENDALIX_EINVOICE_KEEP=$kept "$test_program" validAgainstTheSchema -o /dev/null,txt
shopt -s nullglob
xrechnung=("$kept"/XRechnung*.xml)
node "$checker/check.js" "$rules" --en16931 "$kept"/*.xml --xrechnung "${xrechnung[@]}"
