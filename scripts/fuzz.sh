#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each, starting from the
# seeds in fuzz/corpus. New inputs go to build-fuzz/corpus, never into the
# source tree, so a later run goes on from where the last one stopped.
#   scripts/fuzz.sh                    every target for 20000 runs (the test command)
#   scripts/fuzz.sh 5000000            every target for that many runs
#   scripts/fuzz.sh --minutes 10       every target for 10 minutes
#   scripts/fuzz.sh --minutes 30 exports
#                                      only the named targets
#   scripts/fuzz.sh --coverage exports line coverage of the library by the
#                                      seeds and the corpus found so far (llvm-cov)
# Each run ends with the target's runs, executions per second and the
# coverage figures (cov: edges, ft: features) of its last status line.
#
# The exports target converts card names in a Latin-1 and in UTF-8
# locales besides "C"; they are compiled into build-fuzz/locales, which
# LOCPATH points at (set it so to run a target by hand).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
cd "$vorlan_root"

# make_locales DIR: the locales the fuzz targets use, compiled into DIR
# once. localedef comes with libc-bin, the locale sources with "locales".
make_locales() {
    local dir=$1 name source charmap
    for name in C.UTF-8 de_DE.ISO-8859-1 de_DE.UTF-8; do
        [[ -e $dir/$name/LC_CTYPE ]] && continue
        [[ -e /usr/share/i18n/locales/de_DE ]] || scripts/install-deps.sh locales
        source=${name%%.*} charmap=${name#*.}
        mkdir -p "$dir"
        # localedef warns about details of the sources that do not matter
        # here, and then exits with 1 though it wrote the locale.
        localedef -i "$source" -f "$charmap" "$dir/$name" >/dev/null 2>&1 || true
        [[ -e $dir/$name/LC_CTYPE ]] || { echo "fuzz: cannot make locale $name" >&2; exit 1; }
    done
}

all_targets=(acquisition sensor exports station_payloads)
limit=(-runs=20000)
coverage=false
if [[ ${1:-} == --coverage ]]; then
    coverage=true
    shift
elif [[ ${1:-} == --minutes ]]; then
    limit=(-max_total_time=$((${2:?--minutes needs a number} * 60)))
    shift 2
elif [[ ${1:-} =~ ^[0-9]+$ ]]; then
    limit=(-runs="$1")
    shift
fi
targets=("${@:-${all_targets[@]}}")

make_locales build-fuzz/locales
LOCPATH=$PWD/build-fuzz/locales
export LOCPATH

if $coverage; then
    CC=clang CXX=clang++ cmake -S . -B build-fuzz-cov -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVORLAN_FUZZERS=ON -DVORLAN_TESTS=OFF -DVORLAN_SHIPPED=OFF -DVORLAN_BENCHMARKS=OFF \
        -DVORLAN_EXAMPLES=OFF "-DCMAKE_CXX_FLAGS=-fprofile-instr-generate -fcoverage-mapping" \
        -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate >/dev/null
    cmake --build build-fuzz-cov -j 4 --target "${targets[@]/%/_fuzzer}"
    for target in "${targets[@]}"; do
        mkdir -p "build-fuzz/corpus/$target"
        LLVM_PROFILE_FILE="build-fuzz-cov/$target.profraw" "build-fuzz-cov/fuzz/${target}_fuzzer" \
            -runs=0 "build-fuzz/corpus/$target" "fuzz/corpus/$target" >/dev/null 2>&1
        llvm-profdata merge -sparse "build-fuzz-cov/$target.profraw" -o "build-fuzz-cov/$target.profdata"
        echo "line coverage of the library by $target:"
        llvm-cov report "build-fuzz-cov/fuzz/${target}_fuzzer" \
            -instr-profile="build-fuzz-cov/$target.profdata" src
    done
    exit 0
fi

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVORLAN_FUZZERS=ON -DVORLAN_TESTS=OFF -DVORLAN_SHIPPED=OFF -DVORLAN_BENCHMARKS=OFF \
    -DVORLAN_EXAMPLES=OFF >/dev/null
cmake --build build-fuzz -j 4 --target "${targets[@]/%/_fuzzer}"
for target in "${targets[@]}"; do
    corpus=build-fuzz/corpus/$target
    mkdir -p "$corpus"
    echo "fuzzing $target (${limit[*]})"
    log=build-fuzz/$target.log
    if ! "build-fuzz/fuzz/${target}_fuzzer" "${limit[@]}" -print_final_stats=1 \
        -artifact_prefix=build-fuzz/ "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
        tail -n 60 "$log"
        die "fuzz target $target found a failure; the input is in build-fuzz/"
    fi
    grep -E "^Done" "$log"
    grep -E "^#[0-9]+" "$log" | tail -n 1 | grep -oE "cov: [0-9]+ ft: [0-9]+ corp: [^ ]+"
    grep -E "average_exec_per_sec" "$log"
done
