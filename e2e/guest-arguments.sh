#!/bin/busybox sh
# Runs a command with further arguments read from a file of NUL-terminated
# words, each handed on as it is:
#
#   guest-arguments.sh FILE COMMAND [ARGUMENT...]
#
# The test machine's /init gives the wine runs the build machine's paths this
# way. A path may hold any character but NUL; none of them is ever read as
# shell code, as it would be from a file that is sourced.
file=$1
shift
[ -r "$file" ] || {
    echo "guest-arguments: cannot read $file" >&2
    exit 126
}
count=$#
while IFS= read -r -d '' word; do
    set -- "$@" "$word"
done <"$file"
[ "$#" -gt "$count" ] || {
    echo "guest-arguments: no words in $file" >&2
    exit 126
}
exec "$@"
