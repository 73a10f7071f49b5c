#!/usr/bin/env bash
# Whole requests against `ostrel serve` on loopback: GetCapabilities on one kept-alive connection
# and on new connections, and the growth of two inputs that once cost the square of their size.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
python=$("$here/../scripts/system-python")
OSTREL_BIN_DIR=$(cd "$build/bin" && pwd) exec "$python" "$here/keepalive.py"
