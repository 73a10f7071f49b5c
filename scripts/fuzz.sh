#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in their own build directory and runs each.
#   scripts/fuzz.sh run BUILD SECONDS [PARALLEL]  every target SECONDS long, PARALLEL at once
#                                                 (default 1), growing BUILD/corpus/TARGET
#   scripts/fuzz.sh ci BUILD                      every target 10 s from its seed corpus only,
#                                                 all at once; fails on any finding
# Prints per target: executions, executions per second, corpus size (seeds -> end), findings.
# A finding's input is kept in BUILD/findings/TARGET.
set -uo pipefail

mode=${1:?mode}
build=${2:?build directory}
seconds=${3:-60}
parallel=${4:-1}
[ "$mode" = ci ] && { seconds=10; parallel=0; }
jobs=${FUZZ_BUILD_JOBS:-8}
root=$(cd "$(dirname "$0")/.." && pwd)

targets=()
for src in "$root"/fuzz/*.cpp; do
  name=$(basename "$src" .cpp)
  [ "$name" = fuzz_support ] || targets+=("$name")
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DOSTREL_FUZZ=ON -DOSTREL_TESTS=OFF -DOSTREL_BENCH=OFF \
    "${launcher[@]}" >/dev/null || exit 1
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}" >/dev/null || {
  cmake --build "$build" -j 1 --target "${targets[@]/#/fuzz_}" 2>&1 | grep -m 20 -E "error|Error"
  exit 1
}

logs="$build/fuzz-logs"
mkdir -p "$logs"

run_one() {
  local name=$1 corpus
  local findings="$build/findings/$name"
  mkdir -p "$findings"
  if [ "$mode" = ci ]; then
    corpus=$(mktemp -d)
  else
    corpus="$build/corpus/$name"
    mkdir -p "$corpus"
  fi
  # The seeds are read, never written: what the run adds goes to the first (working) folder.
  "$build/bin/fuzz_$name" "$corpus" "$root/fuzz/corpus/$name" \
    -dict="$root/fuzz/dict/$name.dict" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$logs/$name.log" 2>&1
  echo $? >"$logs/$name.rc"
  [ "$mode" = ci ] && rm -rf "$corpus"
}

pids=()
for name in "${targets[@]}"; do
  run_one "$name" &
  pids+=($!)
  if [ "$parallel" -gt 0 ] && [ ${#pids[@]} -ge "$parallel" ]; then
    wait "${pids[0]}"
    pids=("${pids[@]:1}")
  fi
done
wait

status=0
printf '%-26s %12s %10s %16s %s\n' target executions exec/s corpus findings
for name in "${targets[@]}"; do
  log="$logs/$name.log"
  rc=$(cat "$logs/$name.rc")
  runs=$(grep -m1 -oP 'stat::number_of_executed_units:\s*\K\d+' "$log" || echo 0)
  rate=$(grep -m1 -oP 'stat::average_exec_per_sec:\s*\K\d+' "$log" || echo 0)
  seeds=$(grep -m1 -oP '#\d+\s+INITED.*?corp: \K\d+' "$log" || echo "?")
  final=$(grep -oP 'corp: \K\d+' "$log" | tail -1)
  found=$(ls "$build/findings/$name" 2>/dev/null | wc -l)
  verdict="none"
  if [ "$rc" != 0 ] || grep -qE '^==[0-9]+==ERROR|runtime error:|SUMMARY: ' "$log"; then
    verdict="FOUND (rc $rc, $found input(s) in $build/findings/$name; log $log)"
    status=1
  fi
  printf '%-26s %12s %10s %16s %s\n' "$name" "$runs" "$rate" "${seeds:-?} -> ${final:-?}" "$verdict"
done
exit $status
