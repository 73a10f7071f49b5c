#!/usr/bin/env bash
# Registers the built library and serves the sample data on 127.0.0.1 (make serve). Once the
# server answers GetCapabilities it prints the end point and a sample URL.
set -euo pipefail
build=${1:-build}
port=${2:-8080}
bin="$build/bin"
"$bin/ostrel" register "$bin/libostrel.so" >/dev/null

data=${OSTREL_SAMPLE:-$build/sample.gpkg}
if [ ! -f "$data" ]; then
  "$bin/ostrel-sample-data" "$data" >/dev/null
fi

capabilities="/wfs?SERVICE=WFS&REQUEST=GetCapabilities&VERSION=2.0.0"

# The status code of one GET on the loopback port, with bash alone (no curl on a fresh machine).
status_of() {
  local line
  exec 3<>"/dev/tcp/127.0.0.1/$port" 2>/dev/null || return 1
  printf 'GET %s HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' "$1" >&3
  read -r -t 30 line <&3 || line=""
  exec 3<&- 3>&-
  echo "$line" | cut -d' ' -f2
}

# Watches the server this shell becomes; gives up when it exits or after two minutes.
server=$$
(
  for _ in $(seq 1200); do
    kill -0 "$server" 2>/dev/null || exit 0
    if [ "$(status_of "$capabilities" 2>/dev/null)" = "200" ]; then
      echo "WFS end point: http://127.0.0.1:$port/wfs  (Ctrl-C stops it)" >&2
      echo "Try: http://127.0.0.1:$port$capabilities" >&2
      exit 0
    fi
    sleep 0.1
  done
) &

exec "$bin/ostrel" serve "$data" --port "$port"
