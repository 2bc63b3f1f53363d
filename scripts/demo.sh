#!/usr/bin/env bash
# Builds the host configuration and runs cpsim, the logon simulator, on its demo machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh host
cmake --preset host >/dev/null
cmake --build --preset host --target cpsim -j"$(nproc)" >/dev/null
exec ./build/host/tools/cpsim/cpsim "$@"
