#!/usr/bin/env bash
# Runs one benchmark driver; the driver prints its ratio on its last line.
set -euo pipefail
build=$1
name=$2
if [ -x "bench/$name.sh" ]; then exec "bench/$name.sh" "$build"; fi
if [ -x "$build/bin/bench_$name" ]; then exec "$build/bin/bench_$name" --benchmark_min_time=0.2; fi
echo "no benchmark called $name" >&2
exit 2
