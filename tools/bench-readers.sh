#!/usr/bin/env bash
# Readers benchmark: runs each reader once on a large generated input (a 4 MB multipart mail,
# a 1.2 MB page, 980 kB of quoted plain text, a 200,000-number SEARCH line, a 40,000-line list
# file, a record text of 40,000 names, a list file of one 40,000-line record, 1 MB of encoded
# header words, a spam word's reason found on 40,000 lines and its report, a language record of
# 40,000 common words) and prints the time and the peak memory of each.
#   bash tools/bench-readers.sh [CASE...]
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
rc=0
for c in $CASES; do
    "$BUILD/wine-run" "$BUILD/bin/readersbench.exe" "$c" </dev/null | tr -d '\r' || rc=1
done
exit $rc
