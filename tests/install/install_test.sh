#!/usr/bin/env bash
# Installs a build tree into a prefix and uses it as a user would, in five
# stages (--stage NAME runs one; without it, all in turn):
#   prefix      the installed files and links are where they belong, and
#               the tool runs from the prefix with a clean environment (its
#               run path);
#   pkg-config  a C program builds with pkg-config and runs against the
#               installed library (and against the simulated one, where it
#               counts the cards);
#   cmake       a CMake project finds the package and builds the same program;
#   packages    the Debian packages hold the same files under /usr, split as
#               Debian users expect, with their control fields, maintainer
#               scripts, copyright and changelog, stripped binaries, and work
#               from an unpacked tree;
#   udev        the udev rule parses and grants what the card needs.
# pkg-config and cmake use the prefix the prefix stage installed: with
# --state FILE, a temporary folder that FILE names until the stage cleanup
# removes both (each stage a test of its own); without, the run's own.
# Writes nothing outside its temporary folders but the build tree's install
# manifest and the state file, so it runs as root and as a normal user.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
usage() {
    echo "usage: $0 [--stage prefix|pkg-config|cmake|packages|udev|cleanup] [--state FILE]" \
         "--build DIR --libdir DIR --udev-dir DIR --python-dir DIR --completion-dir DIR" \
         "--version V --deb-version V --deb-libdir DIR --cc CC [--cflags FLAGS] --cmake CMAKE --cpack CPACK" \
         "[--systemd-dir DIR] [--expect simulated,cli,vcard,python,station]" >&2
    exit 2
}
expect=""
cflags=""
stage=all
state=""
while [ $# -gt 0 ]; do
    case $1 in
    --stage) stage=$2 ;;
    --state) state=$2 ;;
    --build) build=$2 ;;
    --libdir) libdir=$2 ;;
    --deb-libdir) deb_libdir=$2 ;;
    --udev-dir) udev_dir=$2 ;;
    --python-dir) python_dir=$2 ;;
    --completion-dir) completion_dir=$2 ;;
    --systemd-dir) systemd_dir=$2 ;;
    --version) version=$2 ;;
    --deb-version) deb_version=$2 ;;
    --cc) cc=$2 ;;
    --cflags) cflags=$2 ;;
    --cflags=*) cflags=${1#--cflags=}; shift; continue ;;
    --cmake) cmake=$2 ;;
    --cpack) cpack=$2 ;;
    --expect) expect=$2 ;;
    *) usage ;;
    esac
    shift 2 || usage
done
[ -n "${build:-}" ] && [ -n "${libdir:-}" ] && [ -n "${deb_libdir:-}" ] && [ -n "${udev_dir:-}" ] && [ -n "${python_dir:-}" ] \
    && [ -n "${completion_dir:-}" ] && [ -n "${version:-}" ] && [ -n "${deb_version:-}" ] \
    && [ -n "${cc:-}" ] && [ -n "${cmake:-}" ] && [ -n "${cpack:-}" ] \
    || usage
systemd_dir=${systemd_dir:-/lib/systemd/system}
expects() { case ",$expect," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }

case $stage in
all | prefix | pkg-config | cmake | packages | udev | cleanup) ;;
*) usage ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
# The folder a state file names, or nothing.
kept_prefix_root() { [ -n "$state" ] && [ -f "$state" ] && cat "$state"; }
if [ -n "$state" ]; then
    case $stage in
    prefix)
        old=$(kept_prefix_root) && rm -rf "$old"
        prefix_root=$(mktemp -d)
        printf '%s' "$prefix_root" >"$state"
        prefix=$prefix_root/prefix
        ;;
    pkg-config | cmake)
        prefix_root=$(kept_prefix_root) && [ -d "$prefix_root/prefix" ] ||
            { echo "FAIL: no installed prefix (run the prefix stage first)" >&2; exit 1; }
        prefix=$prefix_root/prefix
        ;;
    cleanup)
        old=$(kept_prefix_root) && rm -rf "$old"
        rm -f "$state"
        exit 0
        ;;
    esac
fi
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
# The chain libvorlan.so -> libvorlan.so.0 -> libvorlan.so.0.2.0: links a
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
# An unpacked package stands in for /usr through pkg-config's sysroot
# (fourth argument: the root), with the flags for /usr kept.
use_with_pkg_config() {
    local prefix=$1 libdir=$2 out=$3 pc_dir=$1/$2/pkgconfig flags
    local -a env=(PKG_CONFIG_LIBDIR="$pc_dir" PKG_CONFIG_PATH="")
    if [ -n "${4:-}" ]; then
        env+=(PKG_CONFIG_SYSROOT_DIR="$4" PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 PKG_CONFIG_ALLOW_SYSTEM_LIBS=1)
    fi
    if ! flags=$(env "${env[@]}" pkg-config --cflags --libs vorlan); then
        fail "pkg-config does not find vorlan in $pc_dir"
        return
    fi
    [ "$(env "${env[@]}" pkg-config --modversion vorlan)" = "$version" ] \
        || fail "vorlan.pc in $pc_dir does not give version $version"
    # One clean include directory: the prefix's, not spelt with // or ..
    [ "$(env "${env[@]}" pkg-config --cflags vorlan | xargs)" = "-I$prefix/include" ] \
        || fail "vorlan.pc in $pc_dir gives --cflags $(env "${env[@]}" pkg-config --cflags vorlan)"
    # shellcheck disable=SC2086 # the flags are words
    "$cc" $cflags -Wall -Wextra -Werror -o "$out" "$here/use_vorlan.c" $flags \
        || { fail "use_vorlan.c does not build with: $flags"; return; }
    run_against "$prefix" "$libdir" "$out"
}
# Runs a built use_vorlan and checks that the loader took the library of the
# tree, not one installed elsewhere on the machine.
run_against() {
    local prefix=$1 libdir=$2 program=$3 output loaded
    # ldd's output is taken whole first: grep -q ending early would give ldd
    # a broken pipe, which pipefail counts as a failure.
    loaded=$(LD_LIBRARY_PATH=$prefix/$libdir ldd "$program")
    grep -qF "$prefix/$libdir/libvorlan.so.0" <<<"$loaded" \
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

stage_prefix() {
    echo "--- prefix: cmake --install"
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
    if expects vcard; then
        [ -x "$prefix/bin/vorlan-vcard" ] || fail "missing: $prefix/bin/vorlan-vcard"
        must_exist "$prefix/share/man/man1/vorlan-vcard.1"
    fi
    must_exist "$prefix/share/doc/vorlan/LICENSE"
    check_no_build_paths "$prefix"
    if expects cli; then
        must_exist "$prefix/share/man/man1/vorlan.1" "$prefix/$completion_dir/vorlan"
        # The tool finds the library from its own place: no LD_LIBRARY_PATH,
        # no environment at all.
        output=$(env -i "$prefix/bin/vorlan" --version 2>&1) && [ "$output" = "vorlan $version" ] \
            || fail "env -i $prefix/bin/vorlan --version: $output"
        output=$(env -i VORLAN_SIMULATED_CLOCK=virtual "$prefix/bin/vorlan" --simulated list 2>&1) && grep -q '^slot 0: ' <<<"$output" \
            || fail "env -i $prefix/bin/vorlan --simulated list: $output"
        readelf -d "$prefix/bin/vorlan" | grep -qF '[$ORIGIN/' \
            || fail "$prefix/bin/vorlan has no run path relative to itself"
    fi
    # A prefix given with a trailing slash writes no // into vorlan.pc.
    "$cmake" --install "$build" --prefix "$work/slash/" --component development >"$work/install-slash.log" \
        || { cat "$work/install-slash.log" >&2; fail "cmake --install --component development"; }
    if grep -n '//' "$work/slash/$libdir/pkgconfig/vorlan.pc" >&2; then
        fail "vorlan.pc of prefix $work/slash/ names a path with //"
    fi

}

stage_pkg_config() {
    echo "--- pkg-config: a C program"
    use_with_pkg_config "$prefix" "$libdir" "$work/use_vorlan"
    if expects simulated; then
        # The simulated library has the same exports: the program links it in
        # place of the real one and sees the number of cards it was given.
        pc_dir=$prefix/$libdir/pkgconfig
        # shellcheck disable=SC2086 # the flags are words
        "$cc" $cflags -Wall -Wextra -Werror -o "$work/use_simulated" "$here/use_vorlan.c" \
            "-I$(PKG_CONFIG_LIBDIR=$pc_dir pkg-config --variable=includedir vorlan)" \
            "-L$prefix/$libdir" -lvorlan-simulated || fail "use_vorlan.c does not link the simulated library"
        output=$(VORLAN_SIMULATED_CARDS=3 VORLAN_SIMULATED_CLOCK=virtual LD_LIBRARY_PATH=$prefix/$libdir "$work/use_simulated" || true)
        [ "$output" = "cards: 3" ] || fail "with three simulated cards the program printed: $output"
    fi

}

stage_cmake() {
    echo "--- cmake: a CMake project with find_package(vorlan)"
    use_with_cmake "$prefix" "$libdir" "$work/consumer"
}

stage_packages() {
    echo "--- packages: the Debian packages"
    if command -v dpkg-deb >/dev/null; then
        # shellcheck disable=SC2086 # the flags are words
        multiarch=$("$cc" $cflags -print-multiarch)
        # The loader searches /usr/lib and the multiarch directory.
        case /usr/$deb_libdir in
        /usr/lib | "/usr/lib/$multiarch") ;;
        *) fail "the packages' libraries go to /usr/$deb_libdir, which the loader does not search" ;;
        esac
        "$here/build_packages.sh" "$cpack" "$build" "$work/package" || fail "cpack"
        lib=/usr/$deb_libdir
        # Each package and what it must hold (a file of its own: one package
        # must not carry another's files).
        declare -A holds=(
            [libvorlan0]="$lib/libvorlan.so.$version $lib/libvorlan.so.0 /usr/$udev_dir/70-vorlan.rules
                $(expects simulated && echo "$lib/libvorlan-simulated.so.0 $lib/libvorlan-simulated.so.$version")"
            [libvorlan-dev]="$lib/libvorlan.so /usr/include/vorlan.h $lib/pkgconfig/vorlan.pc
                $lib/cmake/vorlan/vorlanConfig.cmake $lib/cmake/vorlan/vorlanTargets.cmake
                $(expects simulated && echo "$lib/libvorlan-simulated.so")"
            [vorlan-tools]="$(expects cli && echo "/usr/bin/vorlan /usr/share/man/man1/vorlan.1.gz
                /usr/share/bash-completion/completions/vorlan")
                $(expects vcard && echo "/usr/bin/vorlan-vcard /usr/share/man/man1/vorlan-vcard.1.gz")
                $(expects station && echo "$systemd_dir/vorlan-station.service /etc/vorlan/station.conf
                    /etc/vorlan/station-credentials")"
            [python3-vorlan]="$(expects python && echo "/usr/$python_dir/vorlan/__init__.py")"
        )
        declare -A section=([libvorlan0]=libs [libvorlan-dev]=libdevel [vorlan-tools]=electronics
            [python3-vorlan]=python)
        : >"$work/all-paths"
        for package in libvorlan0 libvorlan-dev vorlan-tools python3-vorlan; do
            [ "$package" != python3-vorlan ] || expects python || continue
            [ "$package" != vorlan-tools ] || expects cli || continue
            deb=$(find "$work/package" -maxdepth 1 -name "${package}_${deb_version}_*.deb" | head -n 1)
            if [ -z "$deb" ]; then
                fail "cpack wrote no ${package}_${deb_version}_<arch>.deb"
                continue
            fi
            dpkg-deb -c "$deb" >"$work/$package.contents"
            awk '{ print $6 }' "$work/$package.contents" | sed 's|^\./|/|; s|/$||' | grep -v '^$' \
                >"$work/$package.paths"
            for path in ${holds[$package]} "/usr/share/doc/$package/copyright" \
                "/usr/share/doc/$package/changelog.Debian.gz"; do
                grep -qxF "$path" "$work/$package.paths" || fail "$package lacks $path"
            done
            # Beside /usr only the station service's unit and settings.
            outside='/usr(/.*)?'
            if [ "$package" = vorlan-tools ] && expects station; then
                outside="$outside|/etc(/vorlan(/.*)?)?|$systemd_dir/vorlan-station\\.service"
                dir=$systemd_dir
                while [ -n "$dir" ] && [ "$dir" != / ]; do
                    outside="$outside|$dir"
                    dir=${dir%/*}
                done
            fi
            grep -vxE "$outside" "$work/$package.paths" >&2 && fail "files in $package outside /usr"
            awk '$2 != "root/root" { print "not owned by root: " $6 }' "$work/$package.contents" | grep . >&2 \
                && fail "files in $package not owned by root"
            # Directories are shared; files belong to one package.
            grep -v '/$' "$work/$package.contents" | awk '{ print $6 }' >>"$work/all-paths"

            field() { dpkg-deb -f "$deb" "$1"; }
            [ "$(field Package)" = "$package" ] || fail "$package: Package: $(field Package)"
            [ "$(field Version)" = "$deb_version" ] || fail "$package: Version: $(field Version)"
            [ "$(field Section)" = "${section[$package]}" ] || fail "$package: Section: $(field Section)"
            [ "$(field Source)" = vorlan ] || fail "$package: Source: $(field Source)"
            [[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\.[a-z]+\>$ ]] && [[ $(field Maintainer) != *@localhost* ]] \
                || fail "$package: Maintainer: $(field Maintainer)"
            [ "$(field Description | wc -l)" -gt 2 ] || fail "$package: no long description"

            dpkg-deb -x "$deb" "$work/root"
            dpkg-deb -e "$deb" "$work/control-$package"
            doc=$work/root/usr/share/doc/$package
            head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
                || fail "$package: the copyright file is not machine-readable"
            grep -q 'Alan Ott' "$doc/copyright" && grep -q '^License: BSD-3-clause$' "$doc/copyright" \
                || fail "$package: the copyright file lacks vorlan's or hidapi's license"
            gzip -dc "$doc/changelog.Debian.gz" | head -n 1 | grep -qF "vorlan ($deb_version) " \
                || fail "$package: changelog.Debian.gz does not begin with $deb_version"
            # Stripped: no symbol table, no debugging sections. An ELF file
            # is known by its first four bytes, whatever its path holds.
            while IFS= read -r path; do
                file=$work/root$path
                [ -f "$file" ] && [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' ')" = 7f454c46 ] ||
                    continue
                if readelf -S "$file" 2>/dev/null | grep -qE ' \.(symtab|debug_info) '; then
                    fail "$package: not stripped: $path"
                fi
            done <"$work/$package.paths"
        done
        if sort "$work/all-paths" | uniq -d | grep . >&2; then
            fail "files in more than one package"
        fi

        depends_on() { # PACKAGE DEPENDENCY-REGEX
            local deb
            deb=$(find "$work/package" -maxdepth 1 -name "${1}_${deb_version}_*.deb" | head -n 1)
            [ -n "$deb" ] || return 0
            dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//' | grep -qxE "$2" \
                || fail "$1 Depends lacks $2: $(dpkg-deb -f "$deb" Depends)"
        }
        depends_on libvorlan0 'libc6( .*)?'
        depends_on libvorlan0 'libudev1( .*)?'
        depends_on libvorlan-dev "libvorlan0 \\(= $deb_version\\)"
        depends_on vorlan-tools "libvorlan0 \\(= $deb_version\\)"
        if expects python; then
            depends_on python3-vorlan 'python3(:any)?( .*)?'
            depends_on python3-vorlan 'libvorlan0( .*)?'
            [ "$(dpkg-deb -f "$work/package/python3-vorlan_${deb_version}_all.deb" Architecture)" = all ] \
                || fail "python3-vorlan is not Architecture: all"
        fi
        if [ "$multiarch" = "$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)" ]; then
            [ "$(dpkg-deb -f "$work/package/libvorlan0_${deb_version}_$(dpkg --print-architecture).deb" Architecture)" \
                = "$(dpkg --print-architecture)" ] || fail "libvorlan0 is not built for $(dpkg --print-architecture)"
        fi

        control=$work/control-libvorlan0
        for script in postinst postrm; do
            [ -x "$control/$script" ] || fail "libvorlan0: $script missing or not executable"
            sh -n "$control/$script" || fail "libvorlan0: $script does not parse"
        done
        grep -q 'udevadm control --reload-rules' "$control/postinst" \
            || fail "libvorlan0's postinst does not reload the udev rules"
        grep -qx 'activate-noawait ldconfig' "$control/triggers" \
            || fail "libvorlan0 does not trigger ldconfig"
        grep -q "^libvorlan 0 libvorlan0 " "$control/shlibs" \
            || fail "libvorlan0's shlibs does not name libvorlan 0"
        if expects station; then
            control=$work/control-vorlan-tools
            for script in postinst prerm postrm; do
                [ -x "$control/$script" ] || fail "vorlan-tools: $script missing or not executable"
                sh -n "$control/$script" || fail "vorlan-tools: $script does not parse"
            done
            [ "$(sort "$control/conffiles")" = "$(printf '%s\n' /etc/vorlan/station-credentials /etc/vorlan/station.conf)" ] \
                || fail "vorlan-tools' conffiles: $(cat "$control/conffiles")"
            grep -q 'adduser --system' "$control/postinst" || fail "vorlan-tools' postinst makes no user"
            awk '$6 == "./etc/vorlan/station-credentials" && $1 != "-rw-r-----" { exit 1 }' \
                "$work/vorlan-tools.contents" || fail "station-credentials is readable by all"
            depends_on vorlan-tools 'adduser'
        fi
        [ -e "$work/control-libvorlan-dev/postinst" ] \
            && fail "libvorlan-dev has a postinst: it holds no library of its own"

        if expects cli; then
            readelf -d "$work/root/usr/bin/vorlan" | grep -qE 'R(UN)?PATH' \
                && fail "the packaged vorlan has a run path: the library is in the loader's directory"
            gzip -t "$work/root/usr/share/man/man1/vorlan.1.gz" || fail "vorlan.1.gz is no gzip file"
        fi

        # The unpacked tree stands in for /usr: the CMake files find it from
        # where they are, pkg-config through its sysroot.
        check_no_build_paths "$work/root"
        grep -qx 'prefix=/usr' "$work/root/$lib/pkgconfig/vorlan.pc" || fail "the packages' vorlan.pc is not for /usr"
        use_with_pkg_config "$work/root/usr" "$deb_libdir" "$work/use_vorlan_deb" "$work/root"
        use_with_cmake "$work/root/usr" "$deb_libdir" "$work/consumer_deb"
    else
        echo "dpkg-deb not found: no package check"
    fi
}

stage_udev() {
    echo "--- udev: the udev rule"
    rule=$here/../../udev/70-vorlan.rules
    # udev applies rules in file name order; 73-seat-late.rules turns the uaccess
    # tag into the desktop user's ACL, so the tag must be set before it.
    number=$(basename "$rule" | sed -n 's/^\([0-9][0-9]\)-.*\.rules$/\1/p')
    [ -n "$number" ] && [ "$number" -lt 73 ] || fail "$(basename "$rule") does not sort before 73-"
    # What the card's node needs, pair by pair, in any order.
    expected_pairs=$(printf '%s\n' 'SUBSYSTEM == hidraw' 'KERNELS == 0003:0482:5749.*' \
        'TAG += uaccess' 'GROUP = plugdev' 'MODE = 0660')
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
}

case $stage in
all)
    stage_prefix
    stage_pkg_config
    stage_cmake
    stage_packages
    stage_udev
    ;;
*) "stage_${stage//-/_}" ;;
esac

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "install test passed: $stage"
