#!/usr/bin/env bash
# make bench-read: every row of the 1,000,000-point layer of the --large sample data through the
# platform cursor and through OGR. The data is generated once into the build's cache folder.
set -euo pipefail
build=${1:-build}
cache="$build/bench-data"
data="$cache/sample-large.gpkg"
mkdir -p "$cache"
if [ ! -f "$data" ]; then
    echo "generating $data (once)" >&2
    "$build/bin/ostrel-sample-data" --large "$cache/sample-large.tmp.gpkg" >/dev/null
    mv "$cache/sample-large.tmp.gpkg" "$data"
fi
exec "$build/bin/bench_read" "$data" places
