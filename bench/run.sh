#!/usr/bin/env bash
# Builds an optimised door and the benchmark, then measures a door session idle at the
# main-menu prompt over a pseudo-terminal beside a minimal echo loop on the same kind of line.
#
#   bench/run.sh [BUILD_DIR] [door_bench options]     (default BUILD_DIR: build/bench)
#   e.g. bench/run.sh build/bench --idle-seconds 10 --samples 200
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/bench}"
shift || true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target parcelon door_bench bench_echo_loop >/dev/null
echo "Machine: $(uname -srm), $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "Compiler: $(${CXX:-c++} --version | head -n1); build type RelWithDebInfo"
echo
exec "$build/bench/door_bench" "$@"
