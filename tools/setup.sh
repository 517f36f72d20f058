#!/usr/bin/env bash
# Installs the Debian packages Parcelon needs to build, test, package and run, and the demo's
# null-modem pair and terminal program (socat, minicom). Safe to run again.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libncurses-dev libtelnet-dev lrzsz tmux
    clang-14 libclang-rt-14-dev dpkg-dev file man-db socat minicom)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
