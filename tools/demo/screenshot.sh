#!/usr/bin/env bash
# Screenshots of the demo: starts tools/run.sh (with the demo) on an Xvfb display of its own,
# waits for the pop-up of the demo poll and takes the screen with it (popup.png), then, once
# the pop-up has gone, the main window after the poll (mainwindow.png), into the given
# folder with run.sh's output (run.log). Then it ends the program; run.sh stops Dovecot.
#   bash tools/demo/screenshot.sh <folder> [more arguments of run.sh]
source "$(dirname "$0")/../common.sh"
[ $# -ge 1 ] || { echo "usage: bash tools/demo/screenshot.sh <folder> [run.sh arguments]" >&2; exit 2; }
OUT=$(realpath -m "$1")
shift
mkdir -p "$OUT"
install_packages
choose_arch
configure_and_build --target vorlithane vorlithaneenglish demoaccount probe >/dev/null
make_prefix
unset DISPLAY
start_display

RUN_PID=
finish() {
    if [ -n "$RUN_PID" ] && kill -0 "$RUN_PID" 2>/dev/null; then
        # Ends the program (every process of this build's Wine prefix); run.sh then stops
        # Dovecot through its own trap.
        WINEPREFIX="$BUILD/wineprefix" "$WINESERVER" -k >/dev/null 2>&1 || true
        wait "$RUN_PID" 2>/dev/null || true
    fi
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
}
trap finish EXIT
trap 'exit 143' TERM INT

bash "$ROOT/tools/run.sh" "$@" </dev/null >"$OUT/run.log" 2>&1 &
RUN_PID=$!

probe() { "$BUILD/wine-run" "$BUILD/bin/probe.exe" "$@" </dev/null >/dev/null 2>&1; }
shown() {       # waits up to $2 seconds for a shown window of class $1
    local i
    for i in $(seq "$2"); do
        kill -0 "$RUN_PID" 2>/dev/null || return 1
        probe class "$1" 1000 && return 0
    done
    return 1
}

echo "== waiting for the main window"
shown HarvoVorlithaneWinClass 180 || { echo "no main window; see $OUT/run.log" >&2; exit 1; }
echo "== waiting for the pop-up of the demo poll"
shown HarvoSemiTooltip 120 || { echo "no pop-up; see $OUT/run.log" >&2; exit 1; }
sleep 1                 # painted
import -window root "$OUT/popup.png"
echo "== $OUT/popup.png"
for _ in $(seq 60); do
    probe class HarvoSemiTooltip 100 || break
    sleep 0.5
done
sleep 1
import -window root "$OUT/mainwindow.png"
echo "== $OUT/mainwindow.png"
