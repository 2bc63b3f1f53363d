# Shared by the Wine test scripts (sourced, POSIX sh): finding the built files and a fresh,
# throw-away 32-bit Wine prefix that is removed again when the script exits.

find_built() {  # build dir, file name: the first such file outside CMake's own folders
    find "$1" -name "$2" -type f -not -path '*/CMakeFiles/*' -print -quit 2>/dev/null || true
}

new_wine_prefix() {  # name: sets $work (a temporary folder) and the Wine environment
    work=$(mktemp -d "${TMPDIR:-/tmp}/dvx-$1.XXXXXX")
    export WINEPREFIX="$work/prefix"
    export WINEARCH=win32
    export WINEDEBUG=-all
    # No Mono or Gecko installers: the tests need neither.
    export WINEDLLOVERRIDES="mscoree=;mshtml="
    trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT INT TERM
}

boot_wine_prefix() {  # creates the prefix; its log is shown when that fails
    wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; echo "wineboot failed" >&2; exit 1; }
    wineserver -w
}

run_counted() {  # what, program, arguments...: runs the test program under Wine and shows what it
                 # wrote; 0 when it exited 0 with the closing tally "N passed, 0 failed"
    what=$1
    shift
    set +e
    wine "$@" >"$work/test.out" 2>"$work/test.err"
    code=$?
    set -e
    cat "$work/test.out"
    if [ -s "$work/test.err" ]; then
        echo "--- stderr:"
        cat "$work/test.err"
    fi
    case $(tail -n 1 "$work/test.out" | tr -d '\r') in
        *" passed, 0 failed") [ "$code" -eq 0 ] && return 0 ;;
    esac
    echo "$what did not finish cleanly (exit code $code)"
    return 1
}

show_module_log() {  # the module's log file c:\RirudEzu.txt, when there is one
    if [ -f "$WINEPREFIX/drive_c/RirudEzu.txt" ]; then
        echo "--- c:\\RirudEzu.txt:"
        cat "$WINEPREFIX/drive_c/RirudEzu.txt"
    fi
}
