#!/bin/sh
# Compiles the public header as host programs of every language standard
# do: C89, C99, C11 and C17 (header_c89_check.c), C++98, C++03, C++11,
# C++14, C++17 and C++20 (header_cxx_standards_check.cpp), each with
# -pedantic-errors and warnings as errors. Names every standard that fails.
# Usage: check_header_standards.sh C-COMPILER C++-COMPILER INCLUDE-DIR
set -u
cc=$1
cxx=$2
include=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=""
# check COMPILER STANDARD SOURCE [OPTION...]
check() {
    compiler=$1 standard=$2 source=$3
    shift 3
    if ! "$compiler" -std="$standard" -pedantic-errors -Wall -Wextra -Werror "$@" -I"$include" \
        -c "$here/$source" -o "$work/check.o" 2>"$work/errors"; then
        echo "vorlan.h fails as $standard:"
        cat "$work/errors"
        failed="$failed $standard"
    fi
}
for standard in c89 c99 c11 c17; do
    check "$cc" "$standard" header_c89_check.c
done
for standard in c++98 c++03 c++11 c++14 c++17 c++20; do
    check "$cxx" "$standard" header_cxx_standards_check.cpp -Wold-style-cast
done
if [ -n "$failed" ]; then
    echo "vorlan.h does not compile as:$failed"
    exit 1
fi
echo "vorlan.h compiles as C89, C99, C11, C17, C++98, C++03, C++11, C++14, C++17 and C++20"
