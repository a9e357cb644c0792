#!/usr/bin/env bash
# Windows benchmark: the mail viewer with a 1 MB and a 20 MB mail (plain and HTML), Ctrl+A over
# 2,000 and 10,000 inbox rows (the pane's open, the mark of every row and the refresh beside it),
# an update script of 1 MB and 4 MB read from a local server, and the exit from its command to the
# application object's end while the update server holds the check (silent, a byte a second, and
# no check for what the end costs anyway). Beside them the floors of Wine's own controls doing the
# same work: a bare edit given 16,384 and 65,535 characters, a bare list view filled and every row
# selected at once, a bare tray icon removed, a shown window hidden, and both side by side (what
# every end does). Prints the time and the peak memory of each, then
# how they grew from the small size to the large (linear: about as much as the size).
#   [CASES="viewer edit ctrla listview update exit"] bash tools/bench-windows.sh
export JOBS=${JOBS:-4}
source "$(dirname "$0")/common.sh"
choose_arch
echo "== building windowsbench ($ARCH) in $BUILD"
configure_and_build --target windowsbench --target vorlithaneenglish >/dev/null
make_prefix
DIR=$(mktemp -d /tmp/vlw.XXXX)
trap 'stop_all; rm -rf "$DIR"' EXIT
trap 'exit 143' TERM INT
start_display
start_wine
winpath() { echo "Z:$1" | tr / '\\'; }
OUT="$DIR/out"
run() {
    rm -rf "$DIR/data" && mkdir -p "$DIR/data"
    (cd "$BUILD/bin" && "$BUILD/wine-run" "$BUILD/bin/windowsbench.exe" "$(winpath "$DIR/data")" "$@" </dev/null) |
        tr -d '\r' | grep -E ' size |^exit-' | tee -a "$OUT"
}
echo "== arch $ARCH; load $(cut -d' ' -f1-3 /proc/loadavg)"
for c in ${CASES:-viewer edit ctrla listview update exit}; do
    case $c in
    viewer) for mb in 1 20; do run viewer $mb; run viewer $mb html; done ;;
    edit) for n in 16384 65535; do run edit $n; done ;;
    ctrla) for n in 2000 10000; do run ctrla $n; done ;;
    listview) for n in 2000 10000; do run listview $n; done ;;
    update) for mb in 1 4; do run update $mb; done ;;
    exit) run exit none; run exit silent; run exit trickle; run tray 1; run window 1; run both 1 ;;
    esac
done
python3 - "$OUT" <<'PY'
import re, sys
rows = {}
for line in open(sys.argv[1]):
    m = re.match(r"(\S+)\s+size (\d+) (\S+) ([\d.]+) s peak ([\d.]+) MB", line)
    if m:
        rows.setdefault(m.group(1), []).append((int(m.group(2)), float(m.group(4)), float(m.group(5))))
print("\ngrowth from the small size to the large (linear cost grows about as much as the size)")
for case, runs in rows.items():
    if len(runs) >= 2:
        (s1, t1, m1), (s2, t2, m2) = runs[0], runs[-1]
        print("%-16s size x%.1f  time x%.1f  peak memory x%.2f" % (case, s2 / s1, t2 / max(t1, 1e-3), m2 / max(m1, 1e-3)))
PY
