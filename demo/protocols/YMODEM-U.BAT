#!/bin/sh
# YMODEM-U.BAT port speed
#
# Receives the caller's file with Ymodem (lrzsz's rb) and keeps it in the board directory under
# the name the caller typed on the upload form, which the door passes in PARCELON_FILE.
# Standard input and output are a connection of the program's own, which the door relays to
# the caller's line; progress reports go to standard error, which the door shows on the
# sysop's screen. Port and speed are not needed: the door has the line open.
#
# The transfer lands in a private directory first. A sender may name its files as it likes
# and send several; only the one named on the form is moved into the board directory, and
# only when no file of that name is there yet, so an upload never replaces or adds a message
# base file, a batch file or anything else. The rest, and whatever a failed transfer left
# behind, is removed.
# Exit code 0 when the file has arrived, anything else when it has not.
LC_ALL=C
export LC_ALL

name=${PARCELON_FILE:-}
case $name in
"" | . | .. | */*)
    echo "YMODEM-U.BAT: PARCELON_FILE does not name a file of this directory: '$name'" >&2
    exit 2
    ;;
esac
if [ -e "./$name" ]; then
    echo "YMODEM-U.BAT: a file named $name is already here" >&2
    exit 2
fi

staging=$(mktemp -d ./.upload.XXXXXX) || exit 2
trap 'rm -rf -- "$staging"' EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# rb stores each file under the name its sender gives.
(cd "$staging" && rb --binary --restricted)
code=$?
if [ "$code" -ne 0 ]; then
    exit "$code"
fi

# The name on the form counts without regard to letter case, as everywhere in the door.
wanted=$(printf '%s' "$name" | tr a-z A-Z)
for received in "$staging"/* "$staging"/.[!.]* "$staging"/..?*; do
    if [ -f "$received" ] && [ ! -L "$received" ] &&
        [ "$(printf '%s' "${received##*/}" | tr a-z A-Z)" = "$wanted" ]; then
        # A hard link never replaces an existing file; the directory is the same file system.
        ln -- "$received" "./$name" || exit 1
        exit 0
    fi
done
# A file came under another name: the door tells the caller which, from the note it names in
# PARCELON_ARRIVED. The file itself goes with the private directory.
for received in "$staging"/* "$staging"/.[!.]* "$staging"/..?*; do
    if [ -f "$received" ] && [ -n "${PARCELON_ARRIVED:-}" ]; then
        printf '%s\n' "${received##*/}" >"$PARCELON_ARRIVED"
        echo "YMODEM-U.BAT: no file named $name arrived; the file sent was ${received##*/}" >&2
        exit 1
    fi
done
echo "YMODEM-U.BAT: no file named $name arrived" >&2
exit 1
