#!/usr/bin/env bash
# Builds the host configuration and runs cpsim, the logon simulator. With no arguments cpsim
# tells the demo story on a fresh machine; arguments go to cpsim as they are (demo.sh --help).
# Progress goes to standard error, cpsim's own output to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
say() { printf 'demo.sh: %s\n' "$*" >&2; }
say "checking the packages (scripts/setup.sh host)"
bash scripts/setup.sh host >&2
if [ ! -f build/host/CMakeCache.txt ]; then
  say "configuring the host build in build/host"
  cmake --preset host >/dev/null
fi
say "building cpsim and the module (a few minutes the first time; log: build/host/demo-build.log)"
cmake --build --preset host --target cpsim -j"$(nproc)" >build/host/demo-build.log 2>&1 &
build=$!
last=""
while kill -0 "$build" 2>/dev/null; do
  now=$(grep -o '^\[ *[0-9]*%\]' build/host/demo-build.log 2>/dev/null | tail -1 | tr -d '[] ' || true)
  if [ -n "$now" ] && [ "$now" != "$last" ]; then printf '\r  built %s' "$now" >&2; last=$now; fi
  sleep 0.2
done
if ! wait "$build"; then
  printf '\n' >&2
  tail -30 build/host/demo-build.log >&2
  say "the build failed; the whole log is build/host/demo-build.log"
  exit 1
fi
[ -n "$last" ] && printf '\n' >&2
say "running build/host/tools/cpsim/cpsim $*"
exec ./build/host/tools/cpsim/cpsim "$@"
