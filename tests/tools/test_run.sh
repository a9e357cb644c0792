#!/usr/bin/env bash
# tools/run.sh started while an earlier run holds the build tree refuses at once with a clear
# message and touches nothing there: no build, no demo mail store, no Wine server ended. The
# earlier run is stood in for by this script holding its lock, in a build tree of its own.
set -u
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
tree=$(mktemp -d /tmp/vlrun.XXXX)
trap 'rm -rf "$tree"' EXIT
exec 9>"$tree/run.lock"
flock -n 9 || { echo "cannot take the lock"; exit 1; }
# On a tree without the guard the run would go on building: timeout ends it with its whole
# process group.
out=$(BUILD_DIR="$tree" JOBS=1 timeout -k 5 60 bash "$ROOT/tools/run.sh" --no-demo 2>&1 </dev/null)
rc=$?
fail=0
[ $rc -eq 1 ] || { echo "exit code $rc, want 1"; fail=1; }
grep -q "already runs from $tree" <<<"$out" || { echo "no clear message: $out"; fail=1; }
left=$(ls -A "$tree")
[ "$left" = run.lock ] || { echo "the tree was touched: $left"; fail=1; }
[ $fail -eq 0 ] && echo "second run refused"
exit $fail
