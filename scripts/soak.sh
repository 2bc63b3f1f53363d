#!/usr/bin/env bash
# The soak: a long life of the module inside one logon process, and the plot of what the
# process held as it went.
#
#   scripts/soak.sh [CYCLES]      (default 2000; at least 200)
#
# 1. Under Wine (win32 build): dvx_soak.exe (tests/win32/soak_main.cpp) loads dvxcp_sim.dll
#    once and runs CYCLES cycles on a "Bastion" machine with a custom logo: a logon, a lock and
#    an unlock with the token pulled out and put back while the lock screen shows the tile, a
#    change of the Windows password every tenth cycle, the password prompt with the logo. Every
#    100 cycles it samples private bytes, the bytes in use on the process's heaps, handles, GDI
#    and USER objects (GetGuiResources; Wine answers 0 there, and the window port's count of
#    its bitmaps stands for them), threads and the simulators' open handles and buffers.
# 2. On the host (host-asan build): the same cycles (tests/soak/soak_test.cpp) under
#    AddressSanitizer, LeakSanitizer checking at exit that nothing was lost; every 100 cycles the
#    heap's bytes in use, open files, threads and the simulators' open handles.
#
# Each passes when every cycle ends as the logon screen expects and no sample after the warm-up
# (the first tenth of the cycles, at least 100) lies above the sample at its end by more than its
# column's tolerance:
#   Wine:  private bytes 1 MiB, heap bytes 256 KiB, handles 8, GDI and USER objects 4 each,
#          threads 2, the port's bitmaps and the simulators' handles and buffers 0;
#   host:  heap bytes 64 KiB, threads 2, open files and the simulators' handles 0; no leak.
# The samples land in SOAK_OUT (default build/soak: wine.csv, host.csv) and, where gnuplot is
# installed, the plot in SOAK_PNG (default SOAK_OUT/soak.png; docs/soak.png is the long run's);
# SOAK_PLOT_ONLY=1 only plots the CSV files already in SOAK_OUT.
# Builds what it needs (win32: dvx_soak, dvxcp_sim; host-asan: soak_tests). Needs Wine,
# xvfb-run (unless DISPLAY is set) and, for the plot, gnuplot (package gnuplot-nox).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cycles=${1:-2000}
case $cycles in ''|*[!0-9]*) echo "usage: scripts/soak.sh [CYCLES]" >&2; exit 2 ;; esac
[ "$cycles" -ge 200 ] || { echo "soak.sh: at least 200 cycles (a warm-up of 100 and a sample after it)" >&2; exit 2; }
# Without a display (the module's dialogs are real windows under Wine), run again under a
# virtual one.
if [ -z "${DISPLAY:-}" ] && [ -z "${DVX_UNDER_XVFB:-}" ]; then
    command -v xvfb-run >/dev/null || { echo "soak.sh: xvfb-run is missing (package xvfb)" >&2; exit 2; }
    DVX_UNDER_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$root/scripts/soak.sh" "$@"
fi
out=${SOAK_OUT:-$root/build/soak}
png=${SOAK_PNG:-$out/soak.png}
mkdir -p "$out"

build() {  # preset, targets...
    local preset=$1
    shift
    { cmake --preset "$preset" && cmake --build --preset "$preset" --target "$@" -j"$(nproc)"; } \
        >"$out/build-$preset.log" 2>&1 || { tail -n 40 "$out/build-$preset.log"; echo "soak.sh: build $preset failed" >&2; return 1; }
}
wine_rc=0
host_rc=0
if [ "${SOAK_PLOT_ONLY:-0}" != 1 ]; then
    build win32 dvx_soak dvxcp_sim || exit 1
    build host-asan soak_tests || exit 1

    # The Wine run, in a fresh prefix on a virtual desktop (Wine draws the windows itself: without
    # it each dialog waits about two seconds for the X server's window manager).
    wine_run() {
        (
            set -eu
            . "$root/tests/win32/wine_prefix.sh"
            exe=$(find_built "$root/build/win32" dvx_soak.exe)
            dll="$root/build/win32/sim/win32port/dvxcp_sim.dll"
            new_wine_prefix soak
            export LANG=C LC_ALL=C
            boot_wine_prefix
            wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
            wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
            wineserver -w
            dir="$WINEPREFIX/drive_c/dvxsoak"
            mkdir -p "$dir"
            cp "$exe" "$dir/dvx_soak.exe"
            cp "$dll" "$dir/dvxcp_sim.dll"
            status=0
            run_counted "Wine soak" 'c:\dvxsoak\dvx_soak.exe' "$cycles" 'c:\dvxsoak\wine.csv' || status=1
            cp "$dir/wine.csv" "$out/wine.csv" 2>/dev/null || true
            [ "$status" -eq 0 ] || show_module_log | tail -n 40
            exit "$status"
        )
    }

    host_run() {
        DVX_SOAK_CYCLES=$cycles DVX_SOAK_CSV="$out/host.csv" ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
            "$root/build/host-asan/tests/soak/soak_tests" --gtest_brief=1
    }

    # Both at once: the Wine run mostly waits on Wine's server, the host run keeps a core busy.
    wine_run >"$out/wine.log" 2>&1 &
    wine_pid=$!
    host_run >"$out/host.log" 2>&1
    host_rc=$?
    wait "$wine_pid"
    wine_rc=$?
    echo "--- Wine ($cycles cycles of dvxcp_sim.dll):"
    grep -a -E '^(PASS|FAIL|NOTE)|passed,|did not finish' "$out/wine.log" | grep -a -v -E '^PASS (the logo|dvxcp_sim.dll loaded|DvxSimControl|CSV file|[0-9]+ cycles: more)' | tr -d '\r'
    echo "--- host-asan ($cycles cycles, LeakSanitizer at exit):"
    tail -n 30 "$out/host.log"
fi

if command -v gnuplot >/dev/null && [ -s "$out/wine.csv" ] && [ -s "$out/host.csv" ]; then
    # The runs' lengths from their last samples (SOAK_PLOT_ONLY=1 plots the CSV files in SOAK_OUT
    # again without running anything), and the end of each one's warm-up.
    wine_cycles=$(tail -n 1 "$out/wine.csv" | cut -d, -f1)
    host_cycles=$(tail -n 1 "$out/host.csv" | cut -d, -f1)
    warm_up() { local w=$((($1 / 10 + 99) / 100 * 100)); [ "$w" -ge 100 ] || w=100; echo "$w"; }
    wine_warm=$(warm_up "$wine_cycles")
    host_warm=$(warm_up "$host_cycles")
    gnuplot <<GNUPLOT && echo "plot: $png"
set terminal pngcairo noenhanced size 1200,900 font ",10"
set offsets graph 0, graph 0, graph 0.4, graph 0
set pointintervalbox 0
set style data linespoints
set output '$png'
set datafile separator ','
set key autotitle columnhead top left
set xlabel 'cycle'
set grid
set multiplot layout 2,2 title "Soak in one process: $wine_cycles cycles under Wine, $host_cycles on the host (dashed: end of the warm-up)"
set arrow 1 from $wine_warm, graph 0 to $wine_warm, graph 1 nohead dashtype 2 lc rgb 'gray'
set title 'Wine, dvxcp_sim.dll: memory (MiB)'
set yrange [0:*]
plot '$out/wine.csv' using 1:(\$3/1048576) with linespoints pointinterval 10 title 'private bytes', \\
     '' using 1:(\$4/1048576) with linespoints pointinterval 10 title 'heap bytes in use'
set title 'Wine: handles, threads, GDI/USER objects, the port''s bitmaps'
plot '$out/wine.csv' using 1:5 with linespoints pointinterval 10 title 'handles', '' using 1:8 with linespoints pointinterval 10 title 'threads', \\
     '' using 1:6 with lines title 'GDI objects (Wine: 0)', '' using 1:7 with lines title 'USER objects (Wine: 0)', \\
     '' using 1:9 with linespoints pointinterval 10 title 'bitmaps alive (port)', '' using 1:10 with lines title 'driver handles'
set arrow 1 from $host_warm, graph 0 to $host_warm, graph 1 nohead dashtype 2 lc rgb 'gray'
set title 'host-asan: heap bytes in use (KiB)'
plot '$out/host.csv' using 1:(\$2/1024) with linespoints pointinterval 10 title 'heap bytes (ASan)'
set title 'host-asan: open files, threads, simulators'' handles'
plot '$out/host.csv' using 1:3 with linespoints pointinterval 10 title 'open files', '' using 1:4 with linespoints pointinterval 10 title 'threads', \\
     '' using 1:5 with lines title 'driver sessions', '' using 1:6 with lines title 'reader handles'
unset multiplot
GNUPLOT
else
    echo "soak.sh: no plot (gnuplot missing or no samples)"
fi
[ "$wine_rc" -eq 0 ] && [ "$host_rc" -eq 0 ]
