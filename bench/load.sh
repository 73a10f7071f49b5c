#!/usr/bin/env bash
# make bench-load: `ostrel serve` with transactions on a copy of the natural-earth GeoPackage, once
# per engine, loaded by bench/load.py with 64 clients of mixed reads and Transactions over
# loopback. OSTREL_BENCH_SECONDS sets the time per engine (default 180), OSTREL_BENCH_CLIENTS the
# clients (default 64). Prints the failed requests (must be 0), p50/p99 per request kind, and
# resident memory and open descriptors at start, middle and end; the last line is the larger of
# the two engines' ratios of resident memory at the end to the middle (expected <= 1.1).
set -euo pipefail
# shellcheck source=server_start.sh
. "$(dirname "$0")/server_start.sh"
build=${1:-build}
bin="$build/bin"
cache="$build/bench-data"
mkdir -p "$cache"
seconds=${OSTREL_BENCH_SECONDS:-180}
clients=${OSTREL_BENCH_CLIENTS:-64}

export OSTREL_REGISTRY="$cache/registry"
"$bin/ostrel" register "$bin/libostrel.so" >/dev/null
export OSTREL_LOG_LEVEL=${OSTREL_LOG_LEVEL:-3}

pids=()
stop_servers() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_servers EXIT

# Starts a server on a fresh copy of the data; sets port and pid.
start_server() {
    local log="$cache/load-$1.log"
    local data="$cache/load-$1.gpkg"
    rm -f "$data" "$data-wal" "$data-shm"
    cp tests/data/natural-earth.gpkg "$data"
    chmod 644 "$data"
    "$bin/ostrel" serve "$data" --port 0 --workers 8 --set "ExtendedWfs=$2" \
        --set EnableTransactions=true --set TransactionsWithoutLocks=true 2>"$log" &
    pid=$!
    pids+=("$pid")
    await_port bench-load "$log" "$pid"
}

python=$(scripts/system-python)
status=0
ratios=()
for engine in classic:false wfs2:true; do
    start_server "${engine%%:*}" "${engine#*:}"
    out=$("$python" bench/load.py "${engine%%:*}(ExtendedWfs=${engine#*:})" "$port" "$pid" \
        "$seconds" "$clients") || status=1
    echo "$out" | sed '$d'
    ratios+=("$(echo "$out" | tail -1 | awk '{print $NF}')")
    stop_servers
    pids=()
done
worst=$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)
echo "ratio memory end/middle $worst"
exit $status
