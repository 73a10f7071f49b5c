#!/usr/bin/env bash
# Registers the built library and serves the sample data on 127.0.0.1.
set -euo pipefail
build=${1:-build}
port=${2:-8080}
bin="$build/bin"
"$bin/ostrel" register "$bin/libostrel.so"
if "$bin/ostrel" --help 2>&1 | grep -q '^  serve'; then
  data=${OSTREL_SAMPLE:-$build/sample.gpkg}
  [ -f "$data" ] || "$bin/ostrel-sample-data" "$data"
  echo "WFS end point: http://127.0.0.1:$port/wfs"
  echo "Try: http://127.0.0.1:$port/wfs?SERVICE=WFS&REQUEST=GetCapabilities&VERSION=2.0.0"
  exec "$bin/ostrel" serve "$data" --port "$port"
fi
echo "The library is built and registered ($bin/libostrel.so)."
echo "The HTTP front end is not built yet: it would serve the sample data on http://127.0.0.1:$port/wfs"
