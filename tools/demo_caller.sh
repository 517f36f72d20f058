#!/usr/bin/env bash
# The door as a caller meets it, started by `tools/demo.sh --caller` once the demo board is
# ready. A null-modem line (a socat pair of pseudo-terminals) joins the board's node to a
# caller's terminal program (minicom, which transfers with lrzsz), and tmux shows both: the
# node, where the door draws its sysop screen, and the caller's terminal. One caller leaves a
# file for another, who then calls and collects it.
#
#   tools/demo_caller.sh BUILD_DIR              makes the line and opens the tmux session
#   tools/demo_caller.sh --node BUILD_DIR       (the node's pane) starts the door's sessions
#   tools/demo_caller.sh --terminal BUILD_DIR   (the caller's pane) runs minicom
#
# In BUILD_DIR: demo-board (the door's directory), demo-caller (the caller's files: upload/
# holds HELLO.TXT to leave, download/ takes what arrives) and demo-line (the two ends of the
# line and socat's log).
set -euo pipefail
session=parcelon-demo
usage() {
    echo "usage: $0 [--node | --terminal] BUILD_DIR" >&2
    exit 2
}
role=start
case ${1:-} in
--node) role=node && shift ;;
--terminal) role=terminal && shift ;;
esac
[ $# -eq 1 ] || usage
build=$(cd "$1" && pwd)
board="$build/demo-board"
caller="$build/demo-caller"
line="$build/demo-line"

# The caller's drop file as an RBBS-style board writes it: port 1, colour, 30 minutes.
write_drop_file() {
    local first=$1 last=$2
    printf '%s\r\n' "PARCELON DEMO BBS" SYSTEM OPERATOR COM1 "38400 BAUD,N,8,1" 0 "$first" \
        "$last" SPRINGFIELD 1 10 30 -1 >"$board/DORINFO1.DEF"
}

node() {
    cd "$board"
    socat -d -d "pty,raw,echo=0,link=$line/door" "pty,raw,echo=0,link=$line/caller" \
        2>"$line/socat.log" &
    local socat_pid=$!
    trap 'kill "$socat_pid" 2>/dev/null || true; tmux kill-session -t "$session" 2>/dev/null || true' EXIT
    trap 'exit 129' HUP
    trap 'exit 143' TERM
    local tries=0
    until [ -e "$line/door" ] && [ -e "$line/caller" ]; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ] || ! kill -0 "$socat_pid" 2>/dev/null; then
            echo "socat made no pseudo-terminal pair; its log:" >&2
            cat "$line/socat.log" >&2
            read -r -p "Enter ends the demo. "
            exit 1
        fi
        sleep 0.1
    done
    # Held open for the whole demo, so that the line stays up between two callers' sessions,
    # as a modem line does between calls.
    exec 3<>"$line/door"
    tmux wait-for -S "$session-line"

    local choice="" next first last other="pane (Ctrl-B o goes there)"
    if [ "$(tmux list-panes -t "$session:node" | wc -l)" -lt 2 ]; then
        other="window (Ctrl-B n goes there)"
    fi
    # After a session or a maintenance run its last screen stays, and the prompt below it takes
    # the next choice at once (Enter alone shows the choices again): what the sysop types
    # there is that choice, so q ends the demo from there too.
    local again="Next on the node (Enter shows the choices): "
    while :; do
        if [ -z "$choice" ]; then
            clear
            cat <<EOF
Parcelon demo: the board's node. The door runs here and draws its sysop screen;
the caller types in minicom, in the other $other.

 1  JANE DOE calls and leaves a file for JOHN DOE:
      main menu 2; To: JOHN DOE; a subject; file name HELLO.TXT; protocol 3
      (Zmodem); then in minicom Ctrl-A S, zmodem, HELLO.TXT (arrow keys, Space
      tags it, Enter sends); write a line of message, an empty line ends it,
      S saves it.
 2  JOHN DOE calls and collects it:
      main menu 1; D at the message; protocol 3 (Zmodem); minicom takes the
      file by itself into $caller/download.
 3  the nightly maintenance run (UPDATE) purges the delivered message
 q  end the demo

While a caller is on: F1 lists the sysop's keys.
EOF
            read -r -p "Next on the node: " choice || exit 0
        fi
        next=$choice
        choice=""
        case $next in
        1) first=JANE last=DOE ;;
        2) first=JOHN last=DOE ;;
        3)
            "$build/parcelon" UPDATE 3<&- || true
            read -r -p "$again" choice || exit 0
            continue
            ;;
        q | Q) exit 0 ;;
        *) continue ;;
        esac
        write_drop_file "$first" "$last"
        # minicom shows what arrives as it is, in UTF-8 here; its own conversion from CP437
        # (-R CP437) drops bytes, so the door sends its block and box characters in UTF-8.
        PARCELON_COM1="$line/door" PARCELON_CHARSET=utf8 \
            PARCELON_BOARD="the Parcelon demo board" "$build/parcelon" DORINFO1.DEF RBBS 3<&- ||
            true
        echo "$first $last's session has ended."
        read -r -p "$again" choice || exit 0
    done
}

terminal() {
    tmux wait-for "$session-line"
    # Held open too: quitting minicom is then no hang-up, and it can be started again.
    exec 4<>"$line/caller"
    cd "$caller"
    # minicom's settings file, in a home of the caller's own so the user's own stays as it is.
    cat >"$caller/.minirc.dfl" <<EOF
pu port             $line/caller
pu baudrate         38400
pu bits             8
pu parity           N
pu stopbits         1
pu minit
pu mreset
pu mhangup
pu rtscts           No
pu updir            $caller/upload
pu downdir          $caller/download
EOF
    while :; do
        # -o: no modem to set up.
        HOME="$caller" minicom -o -c on 4<&- || true
        read -r -p "minicom has ended; Enter starts it again. " || exit 0
    done
}

start() {
    if [ ! -t 0 ] || [ ! -t 1 ]; then
        echo "Demo board ready in $board; tools/demo.sh --caller needs a terminal for tmux." >&2
        exit 0
    fi
    rm -rf -- "$caller" "$line"
    mkdir -p -- "$caller/upload" "$caller/download" "$line"
    printf 'Hello from JANE DOE.\nThis file went to the door by Zmodem and waited for JOHN DOE.\n' \
        >"$caller/upload/HELLO.TXT"

    local self columns rows
    self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
    columns=$(tput cols)
    rows=$(tput lines)
    tmux kill-session -t "$session" 2>/dev/null || true
    # Side by side when 2 x 80 columns fit, one above the other when 2 x 25 rows do (the
    # status line of tmux takes one more), else in two windows.
    tmux new-session -d -s "$session" -x "$columns" -y "$rows" -n node \
        "$self --node '$build'"
    if [ "$columns" -ge 161 ]; then
        tmux split-window -h -t "$session:node" "$self --terminal '$build'"
    elif [ "$rows" -ge 52 ]; then
        tmux split-window -v -t "$session:node" "$self --terminal '$build'"
    else
        tmux new-window -d -t "$session" -n caller "$self --terminal '$build'"
        tmux set-option -t "$session" status-right "Ctrl-B n: node / caller"
    fi
    tmux select-pane -t "$session:node.0"
    if [ -n "${TMUX:-}" ]; then
        tmux switch-client -t "$session"
    else
        tmux attach-session -t "$session"
    fi
}

case $role in
start) start ;;
node) node ;;
terminal) terminal ;;
esac
