#!/usr/bin/env bash
# Installs what is missing, builds the door, makes a fresh demo board and starts a console
# session on it in this terminal.
#
#   tools/demo.sh            a console session (LOCAL) for the sysop
#   tools/demo.sh --caller   the door on one end of a null-modem line and a caller's terminal
#                            program on the other, side by side in tmux (tools/demo_caller.sh)
#
# The board is <build dir>/demo-board, made anew on every run: the lrzsz protocol batch files
# and a message base holding one message for SYSOP (the console user) that carries a small
# file. The build dir is build/default unless PARCELON_BUILD_DIR names another.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=console
case ${1:-} in
"") ;;
--caller) mode=caller ;;
*)
    echo "usage: $0 [--caller]" >&2
    exit 2
    ;;
esac
root=$(pwd)
build=${PARCELON_BUILD_DIR:-build/default}
case $build in
/*) ;;
*) build="$root/$build" ;;
esac
board="$build/demo-board"

tools/setup.sh
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target parcelon parcelon-demo-base

rm -rf -- "$board"
mkdir -p -- "$board"
cp -- "$root"/demo/protocols/*.BAT "$board"/
chmod 755 "$board"/*.BAT
(cd "$board" && "$build/parcelon-demo-base")

if [ "$mode" = caller ]; then
    exec tools/demo_caller.sh "$build"
fi
if [ ! -t 0 ] || [ ! -t 1 ]; then
    echo "Demo board ready in $board."
    echo "This is no terminal; start the console session from one with:"
    echo "    cd '$board' && ../parcelon LOCAL"
    exit 0
fi
cd "$board"
exec "$build/parcelon" LOCAL
