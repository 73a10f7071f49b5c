# Shared steps of the GetFeature benchmark drivers (source it): the large sample data, a private
# registry with the built library, the service-object driver (one object constructed as
# `ostrel serve` constructs it, the request timed, the answer written to a file) and the raw
# OGR read of the same rows.

# gf_sample_data BUILD: the path of the large sample data set, made once per build folder.
gf_sample_data() {
    local build=$1 data="$1/bench-data/large.gpkg"
    if [ ! -s "$data" ]; then
        mkdir -p "$build/bench-data"
        "$build/bin/ostrel-sample-data" --large "$data.tmp" >/dev/null
        mv "$data.tmp" "$data"
    fi
    echo "$data"
}

# gf_registry BUILD: a private registry with the library registered; GF_DIR is removed by
# gf_cleanup.
gf_registry() {
    GF_DIR=$(mktemp -d)
    export OSTREL_REGISTRY="$GF_DIR/registry"
    "$1/bin/ostrel" register "$1/bin/libostrel.so" >/dev/null
}

gf_cleanup() {
    [ -n "${GF_DIR:-}" ] && rm -rf "$GF_DIR"
    GF_DIR=
}

# gf_serve_request BUILD DATA QUERY OUTFILE [--set KEY=VALUE]...: the best of three timed
# answers of one service object; prints "seconds S peak_mib M bytes B".
gf_serve_request() {
    local build=$1 data=$2 query=$3 out=$4
    shift 4
    "$build/bin/getfeature_driver" "$data" "$query" "$out" "$@" --repeat 3 2>/dev/null | tail -1
}

# gf_ogr_seconds BUILD DATA LAYER ROWS: the best of three raw OGR reads of the first ROWS rows.
gf_ogr_seconds() {
    local best=
    for _ in 1 2 3; do
        s=$("$1/bin/ogr_read_rows" "$2" "$3" "$4" | awk '{ print $4 }')
        best=$(awk -v a="$s" -v b="${best:-1e9}" 'BEGIN { print (a < b) ? a : b }')
    done
    echo "$best"
}

# gf_field LINE NAME: the value after NAME in a "name value ..." line.
gf_field() {
    echo "$1" | awk -v k="$2" '{ for (i = 1; i < NF; ++i) if ($i == k) print $(i + 1) }'
}

# gf_rate ROWS SECONDS: rows per second.
gf_rate() {
    awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f\n", n / s }'
}
