# Sourced by tools/test.sh and tools/package_test.sh: runs a test suite in the background while
# the next build goes on, and reports it afterwards. The suites spend most of their time waiting
# (for a child program, a pseudo-terminal, a timer), the builds computing, so the two share the
# machine well. (The builds keep their normal priority: on a machine shared with other work, a
# `nice`d build only hands its time to that work.)
#
#   suite_start NAME COMMAND...   starts COMMAND, its output kept in build/suites/NAME.log
#   suite_wait                    waits for every suite started, shows each one's output in the
#                                 order they were started, and fails if any of them failed

suite_dir="$(pwd)/build/suites"
suite_names=()
suite_pids=()

# As many tests at once as there are CPUs, and never fewer than eight: most of them sleep.
suite_jobs() {
    local cpus
    cpus=$(nproc)
    echo $((cpus > 8 ? cpus : 8))
}

suite_start() {
    local name=$1
    shift
    mkdir -p -- "$suite_dir"
    echo "== $name: started in the background ($*)"
    "$@" </dev/null >"$suite_dir/$name.log" 2>&1 &
    suite_names+=("$name")
    suite_pids+=("$!")
}

suite_wait() {
    local i status failed=0
    for i in "${!suite_pids[@]}"; do
        status=0
        wait "${suite_pids[$i]}" || status=$?
        echo "== ${suite_names[$i]}"
        cat -- "$suite_dir/${suite_names[$i]}.log"
        if [ "$status" -ne 0 ]; then
            echo "== ${suite_names[$i]} FAILED (exit $status)"
            failed=1
        fi
    done
    suite_names=()
    suite_pids=()
    return "$failed"
}

# Ends the suites still running when the script stops early (a build failed).
suite_stop() {
    local pid
    for pid in "${suite_pids[@]}"; do
        kill -- "$pid" 2>/dev/null || true
    done
}
