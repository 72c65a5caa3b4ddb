# shellcheck shell=bash
# Helpers the project's bash scripts share; sourced, never run:
#   . "$(dirname "${BASH_SOURCE[0]}")/lib.sh"            (from scripts/)
#   . "$here/../scripts/lib.sh"                           (from elsewhere)
#
#   say TEXT...           one line on stderr, named after the script, so that
#                         functions whose stdout is captured can still talk
#   die TEXT...           say, then exit 1
#   as_root COMMAND...    runs COMMAND as root: directly when this is root,
#                         through sudo when it is there, else fails saying so
#   need_packages [--no-recommends] PACKAGE...
#                         installs the Debian packages that are missing,
#                         through scripts/install-deps.sh (NAME:ARCH adds
#                         the architecture first)
#   wine_prepare_prefix PREFIX [COMMAND...]
#                         makes a wine prefix once (wineboot), runs COMMAND
#                         in it (a registry setting, say) and marks it ready;
#                         exports WINEPREFIX and the quiet wine settings
#   integrity_matches FILE INTEGRITY
#                         true when FILE's sha512 is INTEGRITY, an npm
#                         registry integrity value (sha512-<base64>)
#   wine_start_server / wine_stop_server
#                         a persistent wine server for many short programs
#
# Every path is quoted: the scripts run from any folder the file system
# allows, spaces, quotes and all.

vorlan_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
vorlan_script=${vorlan_script:-$(basename "$0" .sh)}

say() { printf '%s: %s\n' "$vorlan_script" "$*" >&2; }
die() {
    say "$@"
    exit 1
}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null; then
        sudo -- "$@"
    else
        say "needs root, and there is no sudo: run as root: $*"
        return 1
    fi
}

integrity_matches() {
    local expected_hex actual_hex
    expected_hex=$(printf '%s' "${2#sha512-}" | base64 -d | od -An -v -tx1 | tr -d ' \n')
    actual_hex=$(sha512sum "$1" | cut -d' ' -f1)
    [ "$expected_hex" = "$actual_hex" ]
}

need_packages() {
    "$vorlan_root/scripts/install-deps.sh" --only "$@"
}

# wine prints nothing and makes no Mono or Gecko prompt with these; a
# console program then runs without any display.
wine_quiet() {
    export WINEDEBUG=-all
    export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
}

wine_prepare_prefix() {
    local prefix=$1
    shift
    export WINEPREFIX=$prefix
    wine_quiet
    [ -f "$prefix/.vorlan-ready" ] && return 0
    say "creating the wine prefix $prefix (about 20 s)"
    rm -rf "$prefix"
    mkdir -p "$prefix"
    {
        wineboot --init && wineserver -w &&
            if [ "$#" -gt 0 ]; then "$@" && wineserver -w; fi
    } </dev/null >/dev/null 2>&1 || return 1
    touch "$prefix/.vorlan-ready"
}

# Without a persistent server every program waits about 3 s for the server
# to let go of its output; and the first program after the server starts
# would hang unless one is run at once.
wine_start_server() {
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd /c exit </dev/null >/dev/null 2>&1
}

wine_stop_server() {
    wineserver -k </dev/null >/dev/null 2>&1 || true
}
