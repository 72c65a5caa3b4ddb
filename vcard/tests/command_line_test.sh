#!/usr/bin/env bash
# vorlan-vcard's command line as a user meets its mistakes: each is refused
# before a card is plugged in, with exit code 2, one line naming the
# mistake and then the usage on stderr, nothing on stdout. --help prints
# the usage on stdout and exits 0.
# usage: command_line_test.sh PATH-OF-vorlan-vcard
set -uo pipefail
program=${1:?usage: $0 PATH-OF-vorlan-vcard}
failures=0
stderr_file=$(mktemp)
trap 'rm -f "$stderr_file"' EXIT
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

usage=$("$program" --help) || fail "--help exited $?"
[[ $usage == "usage: vorlan-vcard [options]"$'\n'* ]] || fail "--help printed: $usage"
[ "$("$program" -h)" = "$usage" ] || fail "-h and --help differ"

# refused MESSAGE ARGUMENT...
refused() {
    local message=$1 out err code
    shift
    # On a machine with /dev/uhid an accepted command line would stream
    # until stopped: the time limit ends it.
    out=$(timeout 10 "$program" "$@" 2>"$stderr_file")
    code=$?
    err=$(<"$stderr_file")
    local shown="vorlan-vcard $*"
    [ "$code" = 2 ] || fail "$shown: exit code $code, not 2"
    [ -z "$out" ] || fail "$shown: printed on stdout: $out"
    [ "$err" = "vorlan-vcard: $message"$'\n'"$usage" ] ||
        fail "$shown: stderr is not the message \"$message\" and the usage: $err"
}

refused "unknown option --bogus" --bogus
refused "unknown option --bogus" --help --bogus
refused "unknown option -x" -x
refused "unknown option -hh" -hh
refused "unknown option foo" --kind 3 foo
refused "unknown option -" -
refused "unknown option --" --
refused "unknown option --" --count 1 -- --kind 3
refused "unknown option --kin" --kin 3
refused "unknown option --s" --s 1
refused "unknown option --kind=3" --kind=3
refused "unknown option --marker=1" --marker=1
refused "--kind needs a value" --kind
refused "--name needs a value" --serial x --name
refused "--kind: not a number: abc" --kind abc
refused "--kind: not a number: 12x" --kind 12x
refused "--kind: not a number: " --kind ""
refused "--rate: not a number: 0.5" --rate 0.5
refused "--count: not a number: -1" --count -1
refused "--kind takes 0 to 255" --kind 256
refused "--sensor takes 0 to 255" --sensor 0x100
refused "--rate must be above 0" --rate 0
refused "--count takes 0 to 18446744073709551615" --count 18446744073709551616
refused "--silent-ms takes 0 to 4294967295" --silent-ms 4294967296
refused "--replug-ms takes 0 to 4294967295" --replug-ms 99999999999999999999999

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "vorlan-vcard refuses every bad command line"
