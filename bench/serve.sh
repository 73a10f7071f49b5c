#!/usr/bin/env bash
# make bench-serve: `ostrel serve` with 8 workers on the sample data, once per engine
# (ExtendedWfs false and true), loaded by bench/serve_load.cpp over loopback; the ratio is last.
# OSTREL_BENCH_GETFEATURE=0 leaves GetFeature out of the request mix; OSTREL_BENCH_SECONDS sets
# the time per client count (default 10). The servers log at level 3 (OSTREL_LOG_LEVEL), as a
# production server would: level 5 writes every request's text.
set -euo pipefail
# shellcheck source=server_start.sh
. "$(dirname "$0")/server_start.sh"
build=${1:-build}
bin="$build/bin"
cache="$build/bench-data"
mkdir -p "$cache"

# A registry of its own, so the run touches no user's registration.
export OSTREL_REGISTRY="$cache/registry"
"$bin/ostrel" register "$bin/libostrel.so" >/dev/null
export OSTREL_LOG_LEVEL=${OSTREL_LOG_LEVEL:-3}
data="$cache/sample.gpkg"
[ -f "$data" ] || "$bin/ostrel-sample-data" "$data" >/dev/null

pids=()
stop_servers() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_servers EXIT

# Starts a server on a free port; sets port and pid.
start_server() {
    local log="$cache/serve-$1.log"
    "$bin/ostrel" serve "$data" --port 0 --workers 8 --set "ExtendedWfs=$2" 2>"$log" &
    pid=$!
    pids+=("$pid")
    await_port bench-serve "$log" "$pid"
}

args=()
start_server classic false
args+=(--engine "classic(ExtendedWfs=false)" "$port" "$pid")
start_server wfs2 true
args+=(--engine "wfs2(ExtendedWfs=true)" "$port" "$pid")

"$bin/serve_load" --seconds "${OSTREL_BENCH_SECONDS:-10}" --workers 8 "${args[@]}"
