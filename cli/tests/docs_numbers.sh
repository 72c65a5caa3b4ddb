#!/usr/bin/env bash
# The documents give the tool's pacing numbers with the constant each comes
# from, as in "1 ms (`GatherPace::kMarginMicros`, cli/src/gather_pace.hpp)";
# this checks every such number against the constant's value in that file,
# so that a constant that changes cannot leave its document behind.
#   docs_numbers.sh SOURCE-ROOT
# A name ending in Micros is in microseconds, one ending in _MS in
# milliseconds, one ending in Bytes in bytes; any other is a plain number.
# The number in the text may carry a unit (µs, ms, s, bytes, KB, MB) or a
# word (blocks, calls).
set -u
root=$1
documents=(docs/many-cards.md cli/README.md)
failed=0
checked=0

# The value of NAME's definition in FILE, as a plain integer.
value_of() {
    local name=$1 file=$2 expression
    if [[ $name == VORLAN_* ]]; then
        expression=$(sed -n -E "s/^#define $name[[:space:]]+(.*)$/\1/p" "$root/$file")
    else
        expression=$(grep -hoE "\b$name = [^;]+;" "$root/$file" | head -1 | sed -E "s/^$name = //; s/;$//")
    fi
    [ -n "$expression" ] || return 1
    # 48'000, std::size_t{1} << 20, 1000u: digit separators, casts and
    # suffixes out, then the shell's arithmetic.
    expression=$(sed -E "s/'//g; s/(std::)?(size_t|uint64_t|uint32_t)\{([0-9]+)\}/\3/g; s/([0-9])u\b/\1/g" <<<"$expression")
    echo $((expression))
}

# NUMBER and UNIT in the unit of a constant named NAME.
in_units_of() {
    local number=$1 unit=$2 name=$3
    local factor=1
    case $name in
        *Micros) case $unit in µs) factor=1 ;; ms) factor=1000 ;; s) factor=1000000 ;; *) return 1 ;; esac ;;
        *_MS) case $unit in ms) factor=1 ;; s) factor=1000 ;; *) return 1 ;; esac ;;
        *Bytes) case $unit in bytes) factor=1 ;; KB) factor=1024 ;; MB) factor=1048576 ;; *) return 1 ;; esac ;;
        *) ;;
    esac
    awk -v n="$number" -v f="$factor" 'BEGIN { printf "%.0f\n", n * f }'
}

pattern='[0-9][0-9.]*( [A-Za-zµ]+)? \(`[A-Za-z_][A-Za-z0-9_:]*`, [A-Za-z0-9_./-]+\)'
for document in "${documents[@]}"; do
    # Lines joined: a reference may be broken across two.
    while IFS= read -r hit; do
        [[ $hit =~ ^([0-9][0-9.]*)( ([A-Za-zµ]+))?\ \(\`([A-Za-z0-9_:]+)\`,\ ([^\)]+)\)$ ]] || continue
        number=${BASH_REMATCH[1]}
        unit=${BASH_REMATCH[3]}
        name=${BASH_REMATCH[4]##*::}
        file=${BASH_REMATCH[5]}
        checked=$((checked + 1))
        if ! code=$(value_of "$name" "$file"); then
            echo "FAIL $document: '$hit': no constant $name in $file"
            failed=$((failed + 1))
        elif ! text=$(in_units_of "$number" "$unit" "$name"); then
            echo "FAIL $document: '$hit': $unit is no unit of $name"
            failed=$((failed + 1))
        elif [ "$text" != "$code" ]; then
            echo "FAIL $document: '$hit': $name is $code in $file"
            failed=$((failed + 1))
        fi
    done < <(tr '\n' ' ' <"$root/$document" | tr -s ' ' | grep -oE "$pattern")
done
echo "checked $checked numbers against their constants, $failed wrong"
# A document whose references all went would pass by checking nothing.
[ "$checked" -ge 10 ] || { echo "FAIL only $checked references found"; exit 1; }
exit $((failed > 0))
