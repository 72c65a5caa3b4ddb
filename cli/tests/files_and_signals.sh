#!/usr/bin/env bash
# What a user's files, a signal or a hostile folder do to a run of the tool,
# on the simulated card library:
#   1. a run that never reads a block leaves an existing output file as it
#      was (read and record);
#   2. SIGHUP ends a run as SIGTERM does: exit 130, every row whole;
#   3. a second SIGTERM ends a run whose output is blocked (a pipe nobody
#      reads), within seconds;
#   4. a pipe whose reader goes away (| head -1) ends read and record
#      quietly with exit 141, in every format;
#   5. no run path of any program or library in the build tree has an
#      empty or relative entry, and a crafted libgcc_s.so.1 in the current
#      folder is not loaded.
# usage: files_and_signals.sh TOOL C-COMPILER BUILD-TREE
set -u
tool=$1
cc=$2
build_tree=$3
export VORLAN_SIMULATED_CLOCK=virtual VORLAN_SIMULATED_REALTIME=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
ok() { echo "ok   $*"; }
fail() { echo "FAIL $*"; failed=$((failed + 1)); }

# True when every line of the file ends with a newline and holds as many
# fields as its header.
whole_rows() {
    [ -s "$1" ] && [ "$(tail -c 1 "$1" | od -An -tx1 | tr -d ' ')" = 0a ] &&
        awk -F, 'NR == 1 { n = NF } NF != n { exit 1 }' "$1"
}

echo "--- 1. no block read, the file stays as it was"
for command in read record; do
    printf 'precious\n' >kept.csv
    VORLAN_SIMULATED_CARDS=0 "$tool" -q --simulated "$command" -o kept.csv 2>/dev/null
    status=$?
    if [ "$status" -eq 3 ] && [ "$(cat kept.csv)" = precious ]; then
        ok "$command with no card: exit 3, kept.csv untouched"
    else
        fail "$command with no card: exit $status, kept.csv now $(wc -c <kept.csv) bytes"
    fi
done
"$tool" -q --simulated read -o missing-folder/x.csv 2>err.txt
status=$?
if [ "$status" -eq 5 ] && grep -q "missing-folder/x.csv" err.txt; then
    ok "a path that cannot be written is told at once (exit 5)"
else
    fail "read -o missing-folder/x.csv: exit $status: $(cat err.txt)"
fi
printf 'precious\n' >replaced.csv
if "$tool" -q --simulated read --count 64 -o replaced.csv && head -1 replaced.csv | grep -q '^block,'; then
    ok "a run that reads a block replaces the file"
else
    fail "read -o replaced.csv did not replace it"
fi

echo "--- 2. SIGHUP: whole rows and exit 130"
for try in 1 2 3; do
    "$tool" -q --simulated record --format csv-wide --overwrite -o hup.csv &
    pid=$!
    sleep 0.5
    kill -HUP "$pid"
    wait "$pid"
    status=$?
    if [ "$status" -eq 130 ] && whole_rows hup.csv; then
        ok "try $try: exit 130, $(wc -l <hup.csv) whole rows"
    else
        fail "try $try: exit $status, last bytes: $(tail -c 20 hup.csv | od -An -c | tr -s ' ')"
    fi
done

echo "--- 3. a second SIGTERM ends a run whose output is blocked"
mkfifo blocked
# A reader that opens the pipe and never reads: the pipe fills.
sleep 600 <blocked &
reader=$!
"$tool" --simulated --quiet record --format csv-long >blocked &
pid=$!
sleep 2
kill -TERM "$pid"
sleep 1
kill -TERM "$pid"
for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    fail "still running 5 s after the second SIGTERM"
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
else
    wait "$pid"
    status=$?
    [ "$status" -eq 130 ] && ok "ended with exit 130" || fail "ended with exit $status, not 130"
fi
kill "$reader" 2>/dev/null
wait "$reader" 2>/dev/null

echo "--- 4. a closed pipe: the run ends quietly with 141"
for command in "read --blocks 100000" record; do
    for format in csv-wide csv-long json-lines; do
        # shellcheck disable=SC2086 # the command's words
        "$tool" -q --simulated $command --count 32 --format "$format" 2>pipe-err.txt |
            head -1 >first.txt
        status=${PIPESTATUS[0]}
        if [ "$status" -eq 141 ] && [ ! -s pipe-err.txt ] && [ -s first.txt ]; then
            ok "$command --format $format | head -1: exit 141, nothing on stderr"
        else
            fail "$command --format $format | head -1: exit $status: $(head -c 300 pipe-err.txt)"
        fi
    done
done

if "$tool" --help | grep -Eq "^ +141 +the output's reader went away"; then
    ok "the help's exit codes name 141"
else
    fail "the help's exit codes do not name 141"
fi

echo "--- 5. run paths: nothing from the current folder"
checked=0
while IFS= read -r -d '' file; do
    head -c 4 "$file" 2>/dev/null | grep -q 'ELF' || continue
    runpath=$(readelf -d "$file" 2>/dev/null | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
    checked=$((checked + 1))
    [ -n "$runpath" ] || continue
    # Each entry must be absolute or relative to the file itself.
    if printf '%s\n' "$runpath" | tr ':' '\n' | grep -q -v -E '^(/|\$ORIGIN|\$\{ORIGIN\})' ||
        printf '%s' "$runpath" | grep -q -E '(^:|::|:$)'; then
        fail "$file has run path '$runpath'"
    fi
done < <(find "$build_tree" -type f \( -perm -u+x -o -name '*.so*' \) -print0)
ok "looked at $checked ELF files"
cat >crafted.c <<'C'
#include <stdio.h>
__attribute__((constructor)) static void taken(void) {
    FILE* mark = fopen("CRAFTED-LIBRARY-RAN", "w");
    if (mark) fclose(mark);
}
C
if "$cc" -shared -fPIC -o libgcc_s.so.1 crafted.c 2>/dev/null; then
    cp libgcc_s.so.1 libstdc++.so.6
    cp libgcc_s.so.1 libvorlan.so.0
    # A library found in the current folder either runs its code or, short
    # of the symbols the tool needs, keeps the tool from starting at all.
    "$tool" -q --simulated list >listed.txt 2>&1
    status=$?
    if [ -e CRAFTED-LIBRARY-RAN ]; then
        fail "a library in the current folder was loaded and ran"
    elif [ "$status" -ne 0 ] || ! grep -q "slot 0" listed.txt; then
        fail "with libraries in the current folder the tool ends $status: $(head -c 300 listed.txt)"
    else
        ok "libgcc_s.so.1, libstdc++.so.6 and libvorlan.so.0 in the current folder were not loaded"
    fi
else
    fail "cannot build the crafted library with $cc"
fi

exit $((failed > 0))
