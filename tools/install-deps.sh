#!/usr/bin/env bash
# Installs the Debian packages Rendalix needs to build, run and test.
# Asks dpkg which of them are installed; only when one is missing does it run
# apt-get, as root or through sudo. With everything installed it needs
# neither root nor sudo.
#
#   install-deps.sh            install what is missing
#   install-deps.sh --print    the package list
#   install-deps.sh --missing  the packages that are not installed
#   install-deps.sh --tests    also the checker of the e-invoice rules (npm)
set -euo pipefail

# Real package names only: dpkg knows nothing of names that another package
# merely provides, and such a name would count as missing forever.
packages=(
  build-essential cmake ninja-build pkg-config python3
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-translations-l10n
  libgl-dev libvulkan-dev libicu-dev
  libsqlite3-dev sqlite3 libssl-dev libqpdf-dev qpdf libpq-dev postgresql-15
  libbenchmark-dev
  clang-14 libclang-rt-14-dev
  fonts-liberation fonts-liberation2 fonts-dejavu-core
  locales xvfb xauth poppler-utils libxml2-utils
  desktop-file-utils appstream dpkg-dev file strace
  nodejs
)

missing_packages() {
  local installed
  installed=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null |
              awk '$2 == "installed" { print $1 }' || true)
  local p
  for p in "${packages[@]}"; do
    grep -qxF -- "$p" <<<"$installed" || printf '%s\n' "$p"
  done
}

case "${1:-}" in
  --print) printf '%s\n' "${packages[@]}"; exit 0 ;;
  --missing) missing_packages; exit 0 ;;
esac

apt_install() {
  echo "Installiere fehlende Pakete / installing missing packages: $*"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
      echo "Bitte als root ausführen oder sudo installieren / run as root or install sudo" >&2; exit 1
    fi
  fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "$@"
}

# The checker of the e-invoice business rules, from the npm registry, at
# the versions its lock file names; beside its script, once. Debian's npm
# is a package of its own; other builds of Node.js bring it along.
install_rules_checker() {
  local checker
  checker="$(cd "$(dirname "$0")" && pwd)/einvoice-rules"
  [ -d "$checker/node_modules/node-schematron" ] && return 0
  command -v npm >/dev/null 2>&1 || apt_install npm
  echo "Installiere den Prüfer der E-Rechnungsregeln / installing the e-invoice rules checker"
  (cd "$checker" && npm ci --no-audit --no-fund --loglevel=error)
}

mapfile -t missing < <(missing_packages)
[ ${#missing[@]} -eq 0 ] || apt_install "${missing[@]}"
[ "${1:-}" != "--tests" ] || install_rules_checker
