#!/usr/bin/env bash
# Registers the built library and serves the sample data on 127.0.0.1 (make serve).
set -euo pipefail
build=${1:-build}
port=${2:-8080}
bin="$build/bin"
"$bin/ostrel" register "$bin/libostrel.so"

data=${OSTREL_SAMPLE:-$build/sample.gpkg}
if [ ! -f "$data" ]; then
  if [ -x "$bin/ostrel-sample-data" ]; then
    "$bin/ostrel-sample-data" "$data"
  else
    data=${OSTREL_FALLBACK_DATA:-$(dirname "$0")/../../shared/data/natural-earth.gpkg}
    echo "No sample-data generator is built; serving $data instead."
  fi
fi

# The front end refuses to start (exit 3) while the library does not offer the service class.
set +e
"$bin/ostrel" request "$data" 'SERVICE=WFS&REQUEST=GetCapabilities' >/dev/null 2>&1
probe=$?
set -e
if [ "$probe" -eq 3 ]; then
  echo "The library is built and registered ($bin/libostrel.so), but it does not offer the WFS service class yet."
  echo "Once it does, this serves $data on http://127.0.0.1:$port/wfs"
  exit 0
fi

echo "WFS end point: http://127.0.0.1:$port/wfs"
echo "Try: http://127.0.0.1:$port/wfs?SERVICE=WFS&REQUEST=GetCapabilities&VERSION=2.0.0"
exec "$bin/ostrel" serve "$data" --port "$port"
