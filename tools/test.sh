#!/usr/bin/env bash
# Installs what is missing, checks that every include points down the layers and that only
# src/platform/ includes the operating system's headers (tools/check_layers.sh), that no file
# or function is too long (tools/check_sizes.sh) and that only the reading of the settings
# reads the environment (tools/check_settings.sh);
# then builds and runs every test, in the normal build and in the AddressSanitizer +
# UndefinedBehaviorSanitizer build; then a sysop's Release build, clang's, the manual page,
# the installation and the Debian package (tools/package_test.sh, which in CI also installs and
# removes the package); then a short run of every fuzz target.
#
# Each build's tests run in the background while the next build compiles (tools/suite.sh); their
# output follows at the end, and any failure among them fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/suite.sh
trap suite_stop EXIT
tools/setup.sh
tools/check_layers.sh
tools/check_sizes.sh
tools/check_settings.sh
for preset in default asan; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)"
    suite_start "ctest-$preset" ctest --preset "$preset" -j "$(suite_jobs)"
done
# From here on a failure no longer stops the run: the suites still running are waited for and
# shown, so that one run reports everything that failed.
failed=0
tools/package_test.sh || failed=1
# Ten seconds per target, as many at once as there are CPUs: a smoke run on the seeds, not a
# search (tools/fuzz.sh 600 is one).
tools/fuzz.sh 10 || failed=1
suite_wait || failed=1
exit "$failed"
