#!/usr/bin/env bash
# Readers benchmark: runs each reader once on a large generated input (a 4 MB multipart mail,
# a 1.2 MB page, 980 kB of quoted plain text, a 200,000-number SEARCH line, a 40,000-line list
# file, a record text of 40,000 names, a list file of one 40,000-line record, 1 MB of encoded
# header words, a spam word's reason found on 40,000 lines and its report, a language record of
# 40,000 common words) and prints the time and the peak memory of each; then runs each again on an
# input SCALE times as large (default 4) and prints how time and memory grew (linear: about SCALE).
#   SCALE=n bash tools/bench-readers.sh [CASE...]     (SCALE=1: the base runs only)
export JOBS=${JOBS:-4}
source "$(dirname "$0")/common.sh"
CASES=${*:-mime page quoted search list hash hashlist headerwords reasons languages}
choose_arch
echo "== building readersbench ($ARCH) in $BUILD"
configure_and_build --target readersbench >/dev/null
make_prefix
trap 'stop_all' EXIT
trap 'exit 143' TERM INT
start_display
SCALE=${SCALE:-4}
rc=0
OUT=$(mktemp /tmp/vlr.XXXX)
for c in $CASES; do
    "$BUILD/wine-run" "$BUILD/bin/readersbench.exe" "$c" </dev/null | tr -d '\r' | tee -a "$OUT" || rc=1
done
if [ "$SCALE" -gt 1 ]; then
    echo "== the same readers on inputs $SCALE times as large"
    for c in $CASES; do
        "$BUILD/wine-run" "$BUILD/bin/readersbench.exe" "$c" "$SCALE" </dev/null | tr -d '\r' |
            sed 's/^/x /' | tee -a "$OUT" || rc=1
    done
    python3 - "$OUT" "$SCALE" <<'PY'
import re, sys
base, big = {}, {}
for line in open(sys.argv[1]):
    m = re.match(r"(x )?(\S+)\s+input\s+(\d+) bytes\s+([\d.]+) s\s+peak\s+([\d.]+) MB", line)
    if m:
        (big if m.group(1) else base)[m.group(2)] = tuple(map(float, m.groups()[2:]))
print("\ngrowth with the input (%s times as large; linear cost grows about as much)" % sys.argv[2])
for case, (size, secs, mb) in base.items():
    if case in big:
        bsize, bsecs, bmb = big[case]
        print("%-12s input x%.1f  time x%.1f  peak memory x%.1f" %
              (case, bsize / size, bsecs / max(secs, 1e-3), bmb / max(mb, 1e-3)))
PY
fi
rm -f "$OUT"
exit $rc
