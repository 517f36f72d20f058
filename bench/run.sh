#!/usr/bin/env bash
# Builds an optimised door and the benchmarks, then runs them:
#   echo  a door session idle at the main-menu prompt over a pseudo-terminal beside a minimal
#         echo loop on the same kind of line (door_bench)
#   base  the door on large message bases: UPDATE, start-up, scan, system calls per screen, a
#         caller during UPDATE, SIGTERM to UPDATE (base_bench)
#   upload an upload's claim on a large base, and many callers uploading at once (upload_bench;
#         not part of "both")
#
#   bench/run.sh [BUILD_DIR] [echo|base] [options of that benchmark]   (default BUILD_DIR:
#                                                                      build/bench; both)
#   e.g. bench/run.sh build/bench echo --idle-seconds 10 --samples 200
#        bench/run.sh build/bench base --figures purge --sizes 1000,60000 --runs 3
#        bench/run.sh build/bench base --door /path/to/another/parcelon   (the same runs for
#                                                                          another build)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/bench}"
shift || true
which="${1:-both}"
shift || true
# Options straight after the build directory are the echo benchmark's, as they always were.
case "$which" in --*) set -- "$which" "$@"; which=echo ;; esac
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target parcelon door_bench bench_echo_loop base_bench bench_make_base \
    bench_count_line_calls upload_bench >/dev/null
echo "Machine: $(uname -srm), $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
echo "File system of the temporary directory: $(df -T "${TMPDIR:-/tmp}" | awk 'NR == 2 {print $2}')"
echo "Compiler: $(${CXX:-c++} --version | head -n1); build type RelWithDebInfo"
echo
case "$which" in
    echo) exec "$build/bench/door_bench" "$@" ;;
    base) exec "$build/bench/base_bench" "$@" ;;
    upload) exec "$build/bench/upload_bench" "$@" ;;
    both)
        "$build/bench/door_bench"
        echo
        exec "$build/bench/base_bench" ;;
    *)
        echo "usage: $0 [BUILD_DIR] [echo|base|upload] [options]" >&2
        exit 2 ;;
esac
