#!/usr/bin/env bash
# Installs a build tree into a temporary prefix and uses it as a user would:
#   1. the installed files and links are where they belong;
#   2. a C program builds with pkg-config and runs against the installed
#      library (and against the simulated one, where it counts the cards);
#   3. a CMake project finds the package and builds the same program;
#   4. the Debian package holds the same files under /usr, with its control
#      fields and maintainer scripts, and works from an unpacked tree;
#   5. the udev rule parses and grants what the card needs.
# Writes nothing outside its temporary directory but the build tree's
# install manifest, so it runs as root and as a normal user.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
usage() {
    echo "usage: $0 --build DIR --libdir DIR --udev-dir DIR --python-dir DIR --version V" \
         "--deb-libdir DIR --cc CC [--cflags FLAGS] --cmake CMAKE --cpack CPACK [--expect simulated,cli,python]" >&2
    exit 2
}
expect=""
cflags=""
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$2 ;;
    --libdir) libdir=$2 ;;
    --deb-libdir) deb_libdir=$2 ;;
    --udev-dir) udev_dir=$2 ;;
    --python-dir) python_dir=$2 ;;
    --version) version=$2 ;;
    --cc) cc=$2 ;;
    --cflags) cflags=$2 ;;
    --cmake) cmake=$2 ;;
    --cpack) cpack=$2 ;;
    --expect) expect=$2 ;;
    *) usage ;;
    esac
    shift 2 || usage
done
[ -n "${build:-}" ] && [ -n "${libdir:-}" ] && [ -n "${deb_libdir:-}" ] && [ -n "${udev_dir:-}" ] && [ -n "${python_dir:-}" ] \
    && [ -n "${version:-}" ] && [ -n "${cc:-}" ] && [ -n "${cmake:-}" ] && [ -n "${cpack:-}" ] \
    || usage
expects() { case ",$expect," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
must_exist() {
    local path
    for path in "$@"; do
        [ -e "$path" ] || fail "missing: $path"
    done
}
# The chain libvorlan.so -> libvorlan.so.0 -> libvorlan.so.0.1.0: links a
# linker and a loader resolve, with the soname the loader asks for.
check_library() {
    local dir=$1 name=$2
    [ -f "$dir/$name.so.$version" ] && [ ! -L "$dir/$name.so.$version" ] \
        || fail "$dir/$name.so.$version is not a plain file"
    [ "$(readlink "$dir/$name.so.0" 2>/dev/null)" = "$name.so.$version" ] \
        || fail "$dir/$name.so.0 does not link to $name.so.$version"
    [ "$(readlink "$dir/$name.so" 2>/dev/null)" = "$name.so.0" ] \
        || fail "$dir/$name.so does not link to $name.so.0"
    if command -v readelf >/dev/null; then
        readelf -d "$dir/$name.so.$version" | grep -q "Library soname: \[$name.so.0\]" \
            || fail "$name.so.$version has not the soname $name.so.0"
    fi
}
# Paths of the build tree must not leak into what users get: a run path into
# it, or a .pc or CMake file naming it, works here and nowhere else.
check_no_build_paths() {
    local root=$1 file
    while IFS= read -r file; do
        if command -v readelf >/dev/null && readelf -d "$file" 2>/dev/null | grep -E 'R(UN)?PATH' \
            | grep -qF "$build"; then
            fail "run path into the build tree: $file"
        fi
    done < <(find "$root" -type f \( -name '*.so.*' -o -path '*/bin/*' \))
    if grep -rlF "$build" "$root" --include='*.pc' --include='*.cmake' >/dev/null; then
        fail "build tree named in: $(grep -rlF "$build" "$root" --include='*.pc' --include='*.cmake')"
    fi
}
# Builds use_vorlan.c with the flags pkg-config gives for a tree with the
# given library directory and runs it.
use_with_pkg_config() {
    local prefix=$1 libdir=$2 out=$3 pc_dir=$1/$2/pkgconfig flags
    if ! flags=$(PKG_CONFIG_LIBDIR=$pc_dir PKG_CONFIG_PATH="" pkg-config --cflags --libs vorlan); then
        fail "pkg-config does not find vorlan in $pc_dir"
        return
    fi
    [ "$(PKG_CONFIG_LIBDIR=$pc_dir pkg-config --modversion vorlan)" = "$version" ] \
        || fail "vorlan.pc in $pc_dir does not give version $version"
    # shellcheck disable=SC2086 # the flags are words
    "$cc" $cflags -Wall -Wextra -Werror -o "$out" "$here/use_vorlan.c" $flags \
        || { fail "use_vorlan.c does not build with: $flags"; return; }
    run_against "$prefix" "$libdir" "$out"
}
# Runs a built use_vorlan and checks that the loader took the library of the
# tree, not one installed elsewhere on the machine.
run_against() {
    local prefix=$1 libdir=$2 program=$3 output
    LD_LIBRARY_PATH=$prefix/$libdir ldd "$program" | grep -qF "$prefix/$libdir/libvorlan.so.0" \
        || fail "$program does not load libvorlan.so.0 from $prefix/$libdir"
    if output=$(LD_LIBRARY_PATH=$prefix/$libdir "$program"); then
        [[ $output =~ ^cards:\ [0-9]+$ ]] || fail "$program printed: $output"
    else
        fail "$program failed: $output"
    fi
}
use_with_cmake() {
    local prefix=$1 libdir=$2 dir=$3
    if ! "$cmake" -S "$here/consumer" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DVORLAN_EXPECTED_VERSION="$version" \
        -DCMAKE_C_COMPILER="$cc" \
        -DCMAKE_C_FLAGS="$cflags -Wall -Wextra -Werror" >"$dir.log" 2>&1 \
        || ! "$cmake" --build "$dir" >>"$dir.log" 2>&1; then
        cat "$dir.log" >&2
        fail "the CMake project does not build against $prefix"
        return
    fi
    grep -qxF "vorlan_DIR:PATH=$prefix/$libdir/cmake/vorlan" "$dir/CMakeCache.txt" \
        || fail "find_package(vorlan) took $(grep '^vorlan_DIR' "$dir/CMakeCache.txt")"
    run_against "$prefix" "$libdir" "$dir/use_vorlan"
}

echo "--- 1. cmake --install"
prefix=$work/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" \
    || { cat "$work/install.log" >&2; fail "cmake --install"; }
check_library "$prefix/$libdir" libvorlan
cmp -s "$here/../../include/vorlan.h" "$prefix/include/vorlan.h" \
    || fail "include/vorlan.h is not the library's header"
must_exist "$prefix/$udev_dir/70-vorlan.rules" "$prefix/$libdir/pkgconfig/vorlan.pc" \
    "$prefix/$libdir/cmake/vorlan/vorlanConfig.cmake" \
    "$prefix/$libdir/cmake/vorlan/vorlanConfigVersion.cmake" \
    "$prefix/$libdir/cmake/vorlan/vorlanTargets.cmake"
if expects simulated; then
    check_library "$prefix/$libdir" libvorlan-simulated
fi
if expects cli; then
    [ -x "$prefix/bin/vorlan" ] || fail "missing: $prefix/bin/vorlan"
fi
if expects python; then
    must_exist "$prefix/$python_dir/vorlan/__init__.py"
fi
check_no_build_paths "$prefix"

echo "--- 2. C program with pkg-config"
use_with_pkg_config "$prefix" "$libdir" "$work/use_vorlan"
if expects simulated; then
    # The simulated library has the same exports: the program links it in
    # place of the real one and sees the number of cards it was given.
    pc_dir=$prefix/$libdir/pkgconfig
    # shellcheck disable=SC2086 # the flags are words
    "$cc" $cflags -Wall -Wextra -Werror -o "$work/use_simulated" "$here/use_vorlan.c" \
        "-I$(PKG_CONFIG_LIBDIR=$pc_dir pkg-config --variable=includedir vorlan)" \
        "-L$prefix/$libdir" -lvorlan-simulated || fail "use_vorlan.c does not link the simulated library"
    output=$(VORLAN_SIMULATED_CARDS=3 LD_LIBRARY_PATH=$prefix/$libdir "$work/use_simulated" || true)
    [ "$output" = "cards: 3" ] || fail "with three simulated cards the program printed: $output"
fi

echo "--- 3. CMake project with find_package(vorlan)"
use_with_cmake "$prefix" "$libdir" "$work/consumer"

echo "--- 4. Debian package"
if command -v dpkg-deb >/dev/null; then
    # shellcheck disable=SC2086 # the flags are words
    multiarch=$("$cc" $cflags -print-multiarch)
    "$cpack" --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1 \
        || {
            cat "$work/cpack.log" "$work"/package/_CPack_Packages/*/DEB/PreinstallOutput.log >&2 || true
            fail "cpack"
        }
    deb=$(find "$work/package" -maxdepth 1 -name "vorlan_${version}_*.deb" | head -n 1)
    if [ -z "$deb" ]; then
        fail "cpack wrote no vorlan_${version}_<arch>.deb"
    else
        # The loader searches /usr/lib and the multiarch directory.
        case /usr/$deb_libdir in
        /usr/lib | "/usr/lib/$multiarch") ;;
        *) fail "the package's libraries go to /usr/$deb_libdir, which the loader does not search" ;;
        esac
        dpkg-deb -c "$deb" >"$work/contents"
        awk '{ print $6 }' "$work/contents" | sed 's|^\./|/|; s|/$||' | grep -v '^$' >"$work/paths"
        for path in "/usr/$deb_libdir/libvorlan.so.$version" "/usr/$deb_libdir/libvorlan.so.0" \
            "/usr/$deb_libdir/libvorlan.so" "/usr/include/vorlan.h" "/usr/$udev_dir/70-vorlan.rules" \
            "/usr/$deb_libdir/pkgconfig/vorlan.pc" "/usr/$deb_libdir/cmake/vorlan/vorlanConfig.cmake" \
            $(expects cli && echo /usr/bin/vorlan) \
            $(expects simulated && echo "/usr/$deb_libdir/libvorlan-simulated.so.0") \
            $(expects python && echo "/usr/$python_dir/vorlan/__init__.py"); do
            grep -qxF "$path" "$work/paths" || fail "the package lacks $path"
        done
        if grep -vxE '/usr(/.*)?' "$work/paths" >&2; then
            fail "files in the package outside /usr"
        fi
        awk '$2 != "root/root" { print "not owned by root: " $6 }' "$work/contents" | grep . >&2 \
            && fail "files in the package not owned by root"

        field() { dpkg-deb -f "$deb" "$1"; }
        [ "$(field Package)" = vorlan ] || fail "Package: $(field Package)"
        [ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
        [ "$(field Section)" = electronics ] || fail "Section: $(field Section)"
        [ -n "$(field Maintainer)" ] || fail "no Maintainer"
        [ -n "$(field Description)" ] || fail "no Description"
        for dependency in libc6 libudev1; do
            field Depends | grep -qE "(^|, )$dependency( |,|$)" \
                || fail "Depends lacks $dependency: $(field Depends)"
        done
        if [ "$multiarch" = "$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)" ]; then
            [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] \
                || fail "Architecture: $(field Architecture)"
        fi

        dpkg-deb -e "$deb" "$work/control"
        for script in postinst postrm; do
            [ -x "$work/control/$script" ] || fail "$script missing or not executable"
            sh -n "$work/control/$script" || fail "$script does not parse"
        done
        grep -q 'udevadm control --reload-rules' "$work/control/postinst" \
            || fail "postinst does not reload the udev rules"
        grep -qx 'activate-noawait ldconfig' "$work/control/triggers" \
            || fail "the package does not trigger ldconfig"
        grep -q "^libvorlan 0 vorlan " "$work/control/shlibs" \
            || fail "shlibs does not name libvorlan 0"

        # The unpacked tree stands in for /usr: the .pc and the CMake files
        # must find it from where they are.
        dpkg-deb -x "$deb" "$work/root"
        check_no_build_paths "$work/root"
        use_with_pkg_config "$work/root/usr" "$deb_libdir" "$work/use_vorlan_deb"
        use_with_cmake "$work/root/usr" "$deb_libdir" "$work/consumer_deb"
    fi
else
    echo "dpkg-deb not found: no package check"
fi

echo "--- 5. udev rule"
rule=$here/../../udev/70-vorlan.rules
# udev applies rules in file name order; 73-seat-late.rules turns the uaccess
# tag into the desktop user's ACL, so the tag must be set before it.
number=$(basename "$rule" | sed -n 's/^\([0-9][0-9]\)-.*\.rules$/\1/p')
[ -n "$number" ] && [ "$number" -lt 73 ] || fail "$(basename "$rule") does not sort before 73-"
# What the card's node needs, pair by pair, in any order.
expected_pairs='SUBSYSTEM == hidraw
KERNELS == 0003:0482:5749.*
TAG += uaccess
GROUP = plugdev
MODE = 0660'
check_rule() {
    local pairs
    pairs=$(awk -f "$here/udev_rule_pairs.awk" "$1") || return 1
    [ "$(cut -f1 <<<"$pairs" | sort -u | wc -l)" = 1 ] || return 1
    [ "$(cut -f2- <<<"$pairs" | tr '\t' ' ' | sort)" = "$(sort <<<"$expected_pairs")" ]
}
check_rule "$rule" || fail "the udev rule does not parse or does not grant what the card needs"
# Each of these mistakes is one a hand-edited rule gets; the check must see it.
mutations=(
    's/KERNELS==/KERNEL==/'
    's/KERNELS==/KERNELS=/'
    's/GROUP="plugdev"/GROUP="plugdev/'
    's/, TAG+=/ TAG+=/'
    's/TAG+=/TAG=/'
    's/SUBSYSTEM==/SUBSYSTEMS==/'
    's/MODE="0660"/MODE="660o"/'
    's/:5749\./:5748./'
)
for mutation in "${mutations[@]}"; do
    sed "$mutation" "$rule" >"$work/mutated.rules"
    cmp -s "$rule" "$work/mutated.rules" && fail "mutation $mutation changed nothing"
    check_rule "$work/mutated.rules" 2>/dev/null && fail "the rule check misses: $mutation"
done
if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
    udevadm verify "$rule" >/dev/null || fail "udevadm verify rejects $rule"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "install test passed"
