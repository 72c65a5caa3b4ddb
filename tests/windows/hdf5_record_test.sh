#!/usr/bin/env bash
# vorlan.exe under wine records two simulated cards (one sending a report
# with a wrong CRC now and then, so that it has positions without a value)
# to HDF5, and h5py on Linux reads the file back: every value and every
# hole the same as the csv-long rows of the same run, the blocks, the
# values' type and chunking, the layout's attributes
# (hdf5_record_check.py). The file's name is not ASCII: the tool hands HDF5
# its UTF-8 name, which HDF5 opens through Windows' wide functions.
#
# usage: hdf5_record_test.sh WINE RUN-DIR
#   RUN-DIR  vorlan.exe, vorlan.dll and vorlan-simulated.dll
set -eu
wine=$1
run_dir=$2
here=$(cd "$(dirname "$0")" && pwd)
# The simulated cards on their virtual clock: two runs give the same values.
export VORLAN_SIMULATED_CLOCK=virtual VORLAN_SIMULATED_REALTIME=0
export VORLAN_SIMULATED_CARDS=2 VORLAN_SIMULATED_FAULTS="1:badcrc=7"
python=/usr/bin/python3
if ! "$python" -c 'import h5py' 2>/dev/null; then
    echo "h5py is missing (Debian: apt-get install python3-h5py)"
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$run_dir/vorlan.exe" "$run_dir/vorlan.dll" "$run_dir/vorlan-simulated.dll" "$work/"
cd "$work"
count=2000
for format in hdf5 csv-long; do
    case $format in
        hdf5) output="記録 äöü.h5" ;;
        *) output=run.csv ;;
    esac
    if ! "$wine" vorlan.exe -q --library vorlan-simulated.dll record --slot 0 --slot 1 --blocks 4 \
        --count "$count" --format "$format" -o "$output" </dev/null >out 2>err; then
        echo "FAIL record --format $format: exit $?: $(head -c 300 err)"
        exit 1
    fi
done
[ -f "記録 äöü.h5" ] || { echo "FAIL the recording is not named 記録 äöü.h5: $(ls)"; exit 1; }
"$python" "$here/hdf5_record_check.py" "記録 äöü.h5" run.csv "$count"
