#!/usr/bin/env bash
# Runs one benchmark driver; the driver prints its ratio on its last line.
set -euo pipefail
build=$1
name=$2
if [ -x "bench/$name.sh" ]; then exec "bench/$name.sh" "$build"; fi
if [ -x "$build/bench/bench_$name" ]; then exec "$build/bench/bench_$name"; fi
echo "no benchmark called $name" >&2
exit 2
