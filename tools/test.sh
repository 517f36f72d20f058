#!/usr/bin/env bash
# Installs what is missing, checks that every include points down the layers
# (tools/check_layers.sh), that no file or function is too long (tools/check_sizes.sh) and that
# only the reading of the settings reads the environment (tools/check_settings.sh);
# then builds and runs every test, in the normal build and in the AddressSanitizer +
# UndefinedBehaviorSanitizer build; then a sysop's Release build, clang's, the manual page,
# the installation and the Debian package (tools/package_test.sh, which in CI also installs and
# removes the package); then a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/check_layers.sh
tools/check_sizes.sh
tools/check_settings.sh
for preset in default asan; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)"
    ctest --preset "$preset"
done
tools/package_test.sh
# Ten seconds per target, as many at once as there are CPUs: a smoke run on the seeds, not a
# search (tools/fuzz.sh 600 is one).
tools/fuzz.sh 10
