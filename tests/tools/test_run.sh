#!/usr/bin/env bash
# tools/run.sh started while an earlier run holds the build tree refuses at once with a clear
# message and touches nothing there: no build, no demo mail store, no Wine server ended. The
# earlier run is stood in for by a holder of its lock, in a build tree of this test's own.
set -u
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
tree=$(mktemp -d /tmp/vlrun.XXXX)
trap 'kill $holder 2>/dev/null; rm -rf "$tree"' EXIT
flock "$tree/run.lock" sleep 120 &
holder=$!
for _ in $(seq 50); do [ -f "$tree/run.lock" ] && ! flock -n "$tree/run.lock" true && break; sleep 0.1; done
# On a tree without the guard the run would go on building: timeout ends it with its whole
# process group.
out=$(BUILD_DIR="$tree" JOBS=1 timeout -k 5 60 bash "$ROOT/tools/run.sh" --no-demo 2>&1 </dev/null)
rc=$?
fail=0
[ $rc -eq 1 ] || { echo "exit code $rc, want 1"; fail=1; }
grep -q "already runs from $tree" <<<"$out" || { echo "no clear message: $out"; fail=1; }
left=$(ls -A "$tree")
[ "$left" = run.lock ] || { echo "the tree was touched: $left"; fail=1; }
kill -0 $holder 2>/dev/null || { echo "the earlier run was ended"; fail=1; }
[ $fail -eq 0 ] && echo "second run refused"
exit $fail
