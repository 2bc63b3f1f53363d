#!/usr/bin/env bash
# Runs cpsim.exe, the win32 build of the logon simulator, under Wine with the test-only module
# dvxcp_sim.dll beside it. Arguments and standard input go to cpsim.exe as they are
# (cpsim-wine.sh --help, cpsim-wine.sh --edition E-Tessera script story.txt).
#
# First it builds what is missing (scripts/setup.sh all, then the win32 preset's cpsim target;
# CPSIM_WINE_NO_BUILD=1 skips both and uses build/win32 as it is). Wine runs in a 32-bit prefix of
# its own, CPSIM_WINEPREFIX (default build/win32/cpsim-prefix; never ~/.wine), made on first use.
# The module's dialogs are real windows: without a display the run gets a virtual one
# (xvfb-run). Progress goes to standard error, cpsim.exe's output to standard output.
#
# Exit codes: cpsim.exe's own (cpsim-wine.sh --help lists them); 6 as well when Wine cannot run
# it at all: no Wine, or a Wine that cannot make a 32-bit prefix (one without its 32-bit part).
# Nothing here waits without a bound: making the prefix is limited to five minutes.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
say() { printf 'cpsim-wine.sh: %s\n' "$*" >&2; }
cannot_run() { say "$*"; exit 6; }

if [ -z "${CPSIM_WINE_UNDER_XVFB:-}" ]; then
  if [ "${CPSIM_WINE_NO_BUILD:-}" != 1 ]; then
    say "checking the packages (scripts/setup.sh all)"
    bash "$root/scripts/setup.sh" all >&2 || exit 1
    say "building cpsim.exe and dvxcp_sim.dll (build/win32; log: build/win32/cpsim-wine-build.log)"
    mkdir -p "$root/build"
    if ! (cd "$root" && { [ -f build/win32/CMakeCache.txt ] || cmake --preset win32; } &&
          cmake --build --preset win32 --target cpsim -j"$(nproc)") >"$root/build/cpsim-wine-build.log" 2>&1; then
      tail -n 30 "$root/build/cpsim-wine-build.log" >&2
      say "the build failed; the whole log is build/cpsim-wine-build.log"
      exit 1
    fi
  fi
  command -v wine >/dev/null && command -v wineboot >/dev/null ||
    cannot_run "Wine is not installed (scripts/setup.sh all installs it, with its 32-bit part wine32)"
fi

export WINEPREFIX=${CPSIM_WINEPREFIX:-$root/build/win32/cpsim-prefix}
export WINEARCH=win32
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree=;mshtml="  # no Mono or Gecko installers
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  say "making the 32-bit Wine prefix $WINEPREFIX (once)"
  mkdir -p "$(dirname "$WINEPREFIX")"
  log=$(mktemp)
  if ! timeout 300 wineboot -i >"$log" 2>&1 || ! timeout 60 wineserver -w >>"$log" 2>&1 ||
      [ ! -f "$WINEPREFIX/system.reg" ]; then
    sed -n 1,10p "$log" >&2
    rm -f "$log"
    rm -rf "$WINEPREFIX"
    cannot_run "this Wine cannot make a 32-bit prefix, so it cannot run cpsim.exe (an i686 program): is its 32-bit part missing? (Debian: dpkg --add-architecture i386 && apt install wine32)"
  fi
  rm -f "$log"
fi

exe="$root/build/win32/tools/cpsim/cpsim.exe"
[ -f "$exe" ] && [ -f "$(dirname "$exe")/dvxcp_sim.dll" ] ||
  cannot_run "$exe or the dvxcp_sim.dll beside it is missing (cmake --preset win32 && cmake --build --preset win32 --target cpsim)"

# A display for the module's windows: the one there is, else a virtual one. Without either,
# cpsim.exe refuses the logon screens itself and says why.
if [ -z "${DISPLAY:-}" ] && [ -z "${CPSIM_WINE_UNDER_XVFB:-}" ] && command -v xvfb-run >/dev/null; then
  # A Wine server of this prefix started without a display (a `wine reg` run by hand, say)
  # would keep the virtual one from the module's windows while it lives: let it end first.
  timeout 30 wineserver -w >/dev/null 2>&1
  CPSIM_WINE_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
[ -z "${CPSIM_WINE_UNDER_XVFB:-}" ] && exec wine "$exe" "$@"
# The virtual display ends with this script: Wine's processes of the prefix end before it does.
wine "$exe" "$@"
code=$?
wineserver -k >/dev/null 2>&1
exit $code
