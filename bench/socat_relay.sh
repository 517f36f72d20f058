#!/bin/sh
# Runs a program through socat, a common general-purpose relay, for relay_bench's --through:
# socat's standard input and output stay the line; the program gets a socket pair of its own,
# as the door gives its protocol programs.
#   bench/relay.sh build/bench --through "$PWD/bench/socat_relay.sh"
exec socat -b 65536 STDIO "EXEC:$*"
