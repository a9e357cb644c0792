#!/usr/bin/env bash
# POP3 proxy benchmark: fills a Dovecot mailbox on loopback with N generated mails (default 1000)
# and fetches all of them with python's poplib (USER, PASS, RETR 1..N, QUIT), once straight from
# Dovecot and once through the program's proxy with scoring on, side by side in ROUNDS rounds
# (default 3). Prints the medians of both times and their ratio. Each round also fetches through
# a bare byte relay under Wine (tools/bench/barerelay.cpp), the floor of any relay here, and
# prints the proxy's ratio to it. Then times one command's round trip (NOOP after NOOP on one
# connection to Dovecot) through the program's line exchange (tools/bench/roundtrip.cpp) and
# through python's poplib, and over bare blocking Winsock calls under Wine (the floor of any
# exchange here). The machine's load average is printed beside the figures.
#   bash tools/bench-proxy.sh [N] [ROUNDS]
# SCORING=0 runs the proxy with the account's scoring off, to tell the relay's own cost apart.
export JOBS=${JOBS:-4}
source "$(dirname "$0")/common.sh"
N=${1:-1000}
ROUNDS=${2:-3}
choose_arch
echo "== building proxybench ($ARCH) in $BUILD"
configure_and_build --target proxybench --target barerelay --target roundtrip --target vorlithaneenglish >/dev/null
make_prefix

DIR=$(mktemp -d /tmp/vlp.XXXX)
chmod 755 "$DIR"
BENCH_PID=
RELAY_PID=
cleanup() {
    [ -n "$BENCH_PID" ] && { touch "$DIR/stop"; wait "$BENCH_PID" 2>/dev/null; }
    [ -n "$RELAY_PID" ] && kill "$RELAY_PID" 2>/dev/null
    stop_all
    rm -rf "$DIR"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
start_display
start_wine
make_run_dir        # Dovecot's run files: a folder of this run's own
KEEP_BUILD=$BUILD
BUILD=$DIR
source "$ROOT/tests/servers/start-dovecot.sh"
BUILD=$KEEP_BUILD
[ -n "$VL_POP3_PORT" ] || { echo "Dovecot did not start"; exit 1; }
echo "== filling the mailbox with $N mails"
MAILDIR="$DIR/servers/dovecot/home/u1/Maildir"
rm -rf "$DIR/servers/dovecot/home/u1"
python3 "$ROOT/tools/bench/pollpeer.py" fill "$MAILDIR" "$N"
chown -R nobody:nogroup "$DIR/servers/dovecot/home"

PROXY_PORT=$(free_port)
mkdir -p "$DIR/data"
# An empty account list: without one the program's start runs its first-run wizard.
[ -f "$DIR/data/accounts.ini" ] || : >"$DIR/data/accounts.ini"
# A data folder that names a connection type: the start asks for none.
printf 'ConnectionType=0\r\n' > "$DIR/data/vorlithane.ini"
# The program reads its default files from its own folder.
winpath() { echo "Z:$1" | tr / '\\'; }
(cd "$BUILD/bin" && exec "$BUILD/wine-run" "$BUILD/bin/proxybench.exe" "$(winpath "$DIR/data")" \
    "127.0.0.1:$VL_POP3_PORT" u1 "$PROXY_PORT" "$(winpath "$DIR/stop")" ${SCORING:+$SCORING} \
    </dev/null >"$DIR/bench.out" 2>"$DIR/bench.err") &
BENCH_PID=$!
wait_listening 127.0.0.1 "$PROXY_PORT" || { echo "the proxy did not start"; cat "$DIR/bench.err"; exit 1; }
RELAY_PORT=$(free_port)
"$BUILD/wine-run" "$BUILD/bin/barerelay.exe" "$RELAY_PORT" "$VL_POP3_PORT" </dev/null >/dev/null 2>&1 &
RELAY_PID=$!
wait_listening 127.0.0.1 "$RELAY_PORT" || { echo "the bare relay did not start"; exit 1; }

fetch() {
    python3 - "$1" "$N" <<'PY'
import poplib, sys, time
port, n = int(sys.argv[1]), int(sys.argv[2])
t = time.perf_counter()
c = poplib.POP3("127.0.0.1", port, timeout=120)
c.user("u1")
c.pass_("pw1")
count = len(c.list()[1])
size = 0
for i in range(1, count + 1):
    size += sum(len(l) + 2 for l in c.retr(i)[1])
c.quit()
print("seconds=%.3f mails=%d bytes=%d" % (time.perf_counter() - t, count, size))
PY
}
# Dovecot builds its indexes on the first access: not part of any figure.
fetch "$VL_POP3_PORT" >/dev/null
RESULTS="$DIR/results"
: > "$RESULTS"
for round in $(seq "$ROUNDS"); do
    direct=$(fetch "$VL_POP3_PORT") && proxied=$(fetch "$PROXY_PORT") && bare=$(fetch "$RELAY_PORT") || {
        echo "a fetch failed; the end of Dovecot's log:"; tail -n 15 "$DIR/servers/dovecot/dovecot.log"; exit 1; }
    echo "round $round direct: $direct  proxy: $proxied  bare relay: ${bare%% *}  load: $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "$direct $proxied $bare" | sed 's/seconds=\([^ ]*\).*seconds=\([^ ]*\).*seconds=\([^ ]*\).*/\1 \2 \3/' >> "$RESULTS"
done
LOAD_FETCH=$(cut -d' ' -f1-3 /proc/loadavg)
echo "== one command's round trip"
ROUNDTRIP=$("$BUILD/wine-run" "$BUILD/bin/roundtrip.exe" "127.0.0.1:$VL_POP3_PORT" u1 pw1 2000 </dev/null | tr -d "\r")
PLAIN_TRIP=$(python3 - "$VL_POP3_PORT" 2000 <<'PY'
import poplib, statistics, sys, time
port, n = int(sys.argv[1]), int(sys.argv[2])
c = poplib.POP3("127.0.0.1", port, timeout=60)
c.user("u1")
c.pass_("pw1")
ms = []
for i in range(n + n // 10):
    t = time.perf_counter()
    c.noop()
    if i >= n // 10:
        ms.append((time.perf_counter() - t) * 1000)
c.quit()
print("median_ms=%.4f mean_ms=%.4f count=%d" % (statistics.median(ms), sum(ms) / len(ms), len(ms)))
PY
)
LOAD_TRIP=$(cut -d' ' -f1-3 /proc/loadavg)
python3 - "$RESULTS" "$N" "$LOAD_FETCH" "$ROUNDTRIP" "$PLAIN_TRIP" "$LOAD_TRIP" <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
direct = statistics.median(r[0] for r in rows)
proxy = statistics.median(r[1] for r in rows)
bare = statistics.median(r[2] for r in rows)
print("\n%d mails, medians of %d rounds (load average %s):" % (int(sys.argv[2]), len(rows), sys.argv[3]))
print("direct %.2f s, through the proxy %.2f s, ratio %.2f (target 1.3)" % (direct, proxy, proxy / direct))
print("a bare byte relay under Wine: %.2f s, ratio %.2f" % (bare, bare / direct))
print("the proxy against the bare relay: ratio %.2f (target 1.15)" % (proxy / bare))
def figures(text):
    return dict((k, float(v)) for k, v in (w.split("=") for w in text.split()))
ours, plain = figures(sys.argv[4]), figures(sys.argv[5])["median_ms"]
print("one command's round trip (load average %s): the line exchange %.3f ms, python %.3f ms, ratio %.2f (target 3)"
      % (sys.argv[6], ours["median_ms"], plain, ours["median_ms"] / plain))
print("bare blocking Winsock calls under Wine (the floor): %.3f ms, ratio %.2f to python; the line exchange %.2f times it"
      % (ours["bare_median_ms"], ours["bare_median_ms"] / plain, ours["median_ms"] / ours["bare_median_ms"]))
PY
