#!/usr/bin/env bash
# List benchmark: the friends editor on N entries (open, sort by each column, add, delete, save),
# the import of a text file of M addresses, T mail types (the start and its memory against the
# file, the types page, the save and the next start reading it back), a bare list view doing
# the editor's work and a bare list box given the types' names (what Wine's own controls cost at
# the least); each at two sizes, then how time and memory grew (linear: about the size ratio; the
# sorts n log n).
#   [CASES="friends bare import types typelist"] bash tools/bench-lists.sh [N1 N2 [M1 M2 [T1 T2]]]
#   (default sizes 10000 50000 20000 100000 20000 100000)
export JOBS=${JOBS:-4}
source "$(dirname "$0")/common.sh"
N1=${1:-10000} N2=${2:-50000} M1=${3:-20000} M2=${4:-100000} T1=${5:-20000} T2=${6:-100000}
choose_arch
echo "== building listsbench ($ARCH) in $BUILD"
configure_and_build --target listsbench >/dev/null
make_prefix
trap 'stop_all; rm -rf "$DIR"' EXIT
trap 'exit 143' TERM INT
start_display
DIR=$(mktemp -d /tmp/vll.XXXX)
winpath() { echo "Z:$1" | tr / '\\'; }
OUT="$DIR/out.txt"
rc=0
run() {
    local d="$DIR/$1-$2"
    mkdir -p "$d"
    echo "== $1 $2"
    (cd "$BUILD/bin" && "$BUILD/wine-run" "$BUILD/bin/listsbench.exe" "$1" "$2" "$(winpath "$d")" </dev/null) |
        tr -d '\r' | tee -a "$OUT" || rc=1
}
echo "== arch $ARCH, load average $(cut -d' ' -f1-3 /proc/loadavg)"
for c in ${CASES:-friends bare import types typelist}; do
    case $c in
        friends|bare) sizes="$N1 $N2" ;;
        import) sizes="$M1 $M2" ;;
        types|typelist) sizes="$T1 $T2" ;;
        *) echo "unknown case $c"; exit 2 ;;
    esac
    for n in $sizes; do run "$c" "$n"; done
done
echo "== load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$OUT" <<'PY'
import math, re, sys
rows = {}
for line in open(sys.argv[1]):
    m = re.match(r"(.{14}) n\s+(\d+)\s+([\d.]+) s\s+private\s+([\d.]+) MB", line)
    if m:
        rows.setdefault(m.group(1).strip(), []).append((int(m.group(2)), float(m.group(3))))
print("\ngrowth between the two sizes (linear: time grows as the size; n log n for the sorts)")
for step, runs in rows.items():
    if len(runs) >= 2:
        (n1, t1), (n2, t2) = runs[0], runs[-1]
        nlogn = n2 * math.log(n2) / (n1 * math.log(n1))
        print("%-14s size x%.1f (n log n x%.1f)  time x%.1f  (%.3f s -> %.3f s)" %
              (step, n2 / n1, nlogn, t2 / max(t1, 1e-3), t1, t2))
PY
exit $rc
