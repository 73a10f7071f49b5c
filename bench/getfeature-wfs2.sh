#!/usr/bin/env bash
# GetFeature of the WFS 2.0 engine: 100,000 points of the large sample data as GML 3.2 through
# the service object as `ostrel serve` runs it (constructed once, the request timed, the answer
# written to a file) against the raw OGR read of the same rows; the peak resident memory of
# that answer and of one holding all 1,000,000 points. Last line: OGR's time over ostrel's.
set -euo pipefail
build=${1:-build}
here=$(dirname "$0")
# shellcheck source=getfeature_common.sh
. "$here/getfeature_common.sh"

rows=100000
all=1000000
layer=places
query="SERVICE=WFS&VERSION=2.0.0&REQUEST=GetFeature&TYPENAMES=vorn:$layer&OUTPUTFORMAT=GML32"
data=$(gf_sample_data "$build")
gf_registry "$build"
out="$GF_DIR/answer.xml"
trap gf_cleanup EXIT

line=$(gf_serve_request "$build" "$data" "$query&COUNT=$rows" "$out" --set ExtendedWfs=true)
seconds=$(gf_field "$line" seconds)
peak=$(gf_field "$line" peak_mib)
returned=$(head -c 2000 "$out" | grep -o 'numberReturned="[0-9]*"' | tr -dc 0-9)
[ "$returned" = "$rows" ] || { echo "the answer holds $returned features, not $rows" >&2; exit 1; }
ogr=$(gf_ogr_seconds "$build" "$data" "$layer" "$rows")

# The same rows as GeoJSON.
jsonLine=$(gf_serve_request "$build" "$data" "${query/GML32/GEOJSON}&COUNT=$rows" "$out" \
    --set ExtendedWfs=true)
jsonSeconds=$(gf_field "$jsonLine" seconds)
jsonReturned=$(grep -c '"type": "Feature",' "$out")
[ "$jsonReturned" = "$rows" ] || { echo "the GeoJSON holds $jsonReturned features" >&2; exit 1; }

lineAll=$(gf_serve_request "$build" "$data" "$query&COUNT=$all" "$out" --set ExtendedWfs=true)
returnedAll=$(head -c 2000 "$out" | grep -o 'numberReturned="[0-9]*"' | tr -dc 0-9)

echo "ostrel GML 3.2, $rows points: $(gf_rate "$rows" "$seconds") rows/s ($seconds s)"
echo "ogr read, $rows points: $(gf_rate "$rows" "$ogr") rows/s ($ogr s)"
echo "ostrel GeoJSON, $rows points: $(gf_rate "$rows" "$jsonSeconds") rows/s ($jsonSeconds s)"
echo "peak resident memory, $rows points: $peak MiB"
echo "peak resident memory, $returnedAll points ($(gf_field "$lineAll" bytes) bytes):" \
    "$(gf_field "$lineAll" peak_mib) MiB (limit 100 MiB)"
awk -v o="$ogr" -v s="$jsonSeconds" 'BEGIN { printf "GeoJSON ratio ogr/ostrel %.2f\n", o / s }'
awk -v o="$ogr" -v s="$seconds" 'BEGIN { printf "ratio ogr/ostrel %.2f\n", o / s }'
