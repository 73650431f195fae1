#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests: a cluster of its own in a
# temporary folder, reachable on a Unix socket only, run as an ordinary user
# (initdb refuses root; a run as root uses "nobody"). It needs no server
# from outside and leaves nothing behind.
#
#   pg-server.sh start INFO-FILE   starts it; INFO-FILE gets the connection string
#   pg-server.sh stop INFO-FILE    stops it and removes its folder
#
# Exit status 77 (skipped) when PostgreSQL's server programs are missing.
set -euo pipefail
action=$1 info=$2
bin=$(pg_config --bindir 2>/dev/null || true)
[ -x "$bin/initdb" ] || bin=/usr/lib/postgresql/15/bin

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"
  else
    "$@"
  fi
}

case "$action" in
start)
  if [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
    echo "SKIP: PostgreSQL's server programs are not installed (tools/install-deps.sh)"
    exit 77
  fi
  folder=$(mktemp -d /tmp/rendalix-pg.XXXXXX)
  chmod 755 "$folder"
  [ "$(id -u)" -ne 0 ] || chown nobody:nogroup "$folder"
  owner=$(as_owner id -un)
  as_owner "$bin/initdb" --pgdata="$folder/data" --username="$owner" --auth=trust --encoding=UTF8 \
    --locale=C.UTF-8 --no-instructions >"$folder/initdb.log" 2>&1 ||
    { cat "$folder/initdb.log" >&2; exit 1; }
  # One role, "kennwort", signs in with a password even on the private
  # socket: the tests of asking for it.
  as_owner sed -i '1i local all kennwort scram-sha-256' "$folder/data/pg_hba.conf"
  mkdir -p "$folder/socket"
  [ "$(id -u)" -ne 0 ] || chown nobody:nogroup "$folder/socket"
  as_owner "$bin/pg_ctl" --pgdata="$folder/data" --log="$folder/server.log" --wait --silent \
    -o "-c listen_addresses='' -c unix_socket_directories='$folder/socket' -c max_connections=40" start ||
    { cat "$folder/server.log" >&2; exit 1; }
  printf 'host=%s dbname=postgres user=%s\n' "$folder/socket" "$owner" >"$info"
  printf '%s\n' "$folder" >>"$info"
  ;;
stop)
  [ -f "$info" ] || exit 0
  folder=$(sed -n 2p "$info")
  case "$folder" in /tmp/rendalix-pg.*) ;; *) echo "not a test server: $folder" >&2; exit 1 ;; esac
  as_owner "$bin/pg_ctl" --pgdata="$folder/data" --mode=fast --wait --silent stop || true
  rm -rf "$folder" "$info"
  ;;
*)
  echo "usage: pg-server.sh start|stop INFO-FILE" >&2
  exit 2
  ;;
esac
