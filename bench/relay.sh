#!/usr/bin/env bash
# Builds an optimised door and the relay benchmark, then measures Zmodem (or, with --protocol,
# Ymodem or Xmodem) transfers through the door beside the same transfers with no door in between
# (see bench/relay_bench.cc).
#
#   bench/relay.sh [BUILD_DIR] [relay_bench options]     (default BUILD_DIR: build/bench)
#   (options: --mib N, --rounds N, --protocol X|Y|Z, --blocks 128|1024, --through "COMMAND ...",
#   --door PATH, --before PATH; see bench/relay_bench.cc)
#   e.g. bench/relay.sh build/bench --mib 20 --rounds 5
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/bench}"
shift || true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target parcelon relay_bench parcelon_keep_output >/dev/null
echo "Machine: $(uname -srm), $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "Compiler: $(${CXX:-c++} --version | head -n1); build type RelWithDebInfo"
echo "lrzsz: $(dpkg-query -W -f='${Version}' lrzsz 2>/dev/null || echo unknown)"
echo
exec "$build/bench/relay_bench" "$@"
