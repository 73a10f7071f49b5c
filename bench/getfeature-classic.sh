#!/usr/bin/env bash
# make bench-getfeature-classic: the classic GetFeature of 100,000 points against a raw OGR read
# of the same rows, and the memory of a 1,000,000-point answer. The last line is the ratio.
set -euo pipefail
build=$1
bin="$build/bin"
data="$build/sample-large.gpkg"
if [ ! -f "$data" ]; then
  "$bin/ostrel-sample-data" --large "$data.part" >/dev/null
  mv "$data.part" "$data"
fi
registry=$(mktemp)
trap 'rm -f "$registry"' EXIT
export OSTREL_REGISTRY="$registry"
"$bin/ostrel" register "$bin/libostrel.so" >/dev/null
"$bin/bench_getfeature_classic" "$data"
