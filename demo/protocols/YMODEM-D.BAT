#!/bin/sh
# YMODEM-D.BAT port speed file
#
# Sends one file of the board directory to the caller with Ymodem (lrzsz's sb). The door starts
# this on a connection of its own as standard input and output, which the door relays to the
# caller's line; progress reports go to standard error, which the door shows on the sysop's
# screen. Port and speed are not needed: the door has the line open.
# Exit code 0 when the caller has the whole file, anything else when the transfer failed.
LC_ALL=C
export LC_ALL

if [ "$#" -ne 3 ]; then
    echo "YMODEM-D.BAT: usage: YMODEM-D.BAT port speed file" >&2
    exit 2
fi
file=$3
case $file in
"" | . | .. | */*)
    echo "YMODEM-D.BAT: not a file of this directory: $file" >&2
    exit 2
    ;;
esac
if [ ! -f "$file" ]; then
    echo "YMODEM-D.BAT: no such file: $file" >&2
    exit 2
fi

# "--" ends the options, so a file whose name starts with "-" is still a file.
exec sb --binary --1k -- "$file"
