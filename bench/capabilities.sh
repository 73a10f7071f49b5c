#!/usr/bin/env bash
# make bench-capabilities: GetCapabilities and DescribeFeatureType of every type of
# tests/data/natural-earth.gpkg, served by one service object of each engine. The last line is
# "ratio wfs2/classic R". OSTREL_BENCH_SECONDS sets the time per engine (default 3).
set -euo pipefail
build=${1:-build}
here=$(dirname "$0")
# shellcheck source=getfeature_common.sh
. "$here/getfeature_common.sh"
gf_registry "$build"
trap gf_cleanup EXIT
# A copy: the service may write beside its data.
cp "$here/../tests/data/natural-earth.gpkg" "$GF_DIR/natural-earth.gpkg"
"$build/bin/capabilities_driver" "$GF_DIR/natural-earth.gpkg" --seconds "${OSTREL_BENCH_SECONDS:-3}"
