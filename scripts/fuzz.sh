#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for RUNS inputs
# (default 20000), starting from the seeds in fuzz/corpus. New inputs go to
# build-fuzz/corpus, never into the source tree.
#   scripts/fuzz.sh 5000000     a longer run
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-20000}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVORLAN_FUZZERS=ON -DVORLAN_TESTS=OFF -DVORLAN_SHIPPED=OFF -DVORLAN_BENCHMARKS=OFF \
    -DVORLAN_EXAMPLES=OFF >/dev/null
cmake --build build-fuzz -j 4
for target in acquisition sensor; do
    corpus=build-fuzz/corpus/$target
    mkdir -p "$corpus"
    echo "fuzzing $target for $runs runs"
    log=build-fuzz/$target.log
    if ! "build-fuzz/fuzz/${target}_fuzzer" -runs="$runs" -artifact_prefix=build-fuzz/ "$corpus" "fuzz/corpus/$target" \
        >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz target $target found a failure; the input is in build-fuzz/" >&2
        exit 1
    fi
    grep -E "^Done" "$log"
done
