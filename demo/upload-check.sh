#!/bin/sh
# upload-check.sh FILE
#
# A check for PARCELON_UPLOAD_CHECK: the door runs it on every file a caller uploads, before
# the message is posted, with the file's full path as its one argument, in the door's
# directory. Exit code 0 accepts the file; anything else refuses it, and the caller sees the
# first line this script writes (standard output and error both count).
#
# It scans the file with ClamAV when that is installed (clamdscan through a running clamd, or
# clamscan), and refuses an empty file. Copy it into the door's directory and set
#   PARCELON_UPLOAD_CHECK=./upload-check.sh
# The door stops it after the stall time (PARCELON_STALL_SECONDS, 60 s): clamscan loads its
# signatures anew on every run, which takes a while; clamdscan does not.
LC_ALL=C
export LC_ALL

file=$1
if [ ! -f "$file" ]; then
    echo "The file to check is not there."
    exit 2
fi
if [ ! -s "$file" ]; then
    echo "The file is empty."
    exit 1
fi

if command -v clamdscan >/dev/null 2>&1; then
    result=$(clamdscan --no-summary --fdpass -- "$file" 2>&1)
    code=$?
elif command -v clamscan >/dev/null 2>&1; then
    result=$(clamscan --no-summary -- "$file" 2>&1)
    code=$?
else
    exit 0  # no scanner here: every file that is not empty is taken
fi
if [ "$code" -ne 0 ]; then
    # ".../FILE.ZIP: Eicar-Signature FOUND": the caller sees what was found, not the path.
    printf '%s\n' "$result" | head -n 1 | sed 's|^.*: ||'
fi
exit "$code"
