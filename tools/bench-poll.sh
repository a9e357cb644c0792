#!/usr/bin/env bash
# Poll benchmark: fills a Dovecot mailbox on loopback with N generated mails (default 5000) and
# times, side by side in three rounds, the program's own poll through the handler factory
# (headers only, and with the default 8 KB of body), python's poplib and imaplib doing the same
# commands one at a time on one connection, and a repeat poll with nothing new against the bare
# listing. Prints the medians, the ratios and the poll's peak memory against its records' text.
#   bash tools/bench-poll.sh [N] [ROUNDS]
export JOBS=${JOBS:-4}
source "$(dirname "$0")/common.sh"
N=${1:-5000}
ROUNDS=${2:-3}
choose_arch
echo "== building pollbench ($ARCH) in $BUILD"
configure_and_build --target pollbench >/dev/null
make_prefix

# Dovecot as the tests have it (tests/servers/start-dovecot.sh), its run files and mail store
# under a short temporary folder; user u1's mailbox is filled before Dovecot first opens it.
DIR=$(mktemp -d /tmp/vlb.XXXX)
chmod 755 "$DIR"
cleanup() {
    stop_all
    rm -rf "$DIR"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
start_display
make_run_dir        # Dovecot's run files: a folder of this run's own
KEEP_BUILD=$BUILD
BUILD=$DIR
source "$ROOT/tests/servers/start-dovecot.sh"
BUILD=$KEEP_BUILD
POP3_PORT=$VL_POP3_PORT
IMAP_PORT=$VL_IMAP_PORT
echo "== filling the mailbox with $N mails"
MAILDIR="$DIR/servers/dovecot/home/u1/Maildir"
rm -rf "$DIR/servers/dovecot/home/u1"
python3 "$ROOT/tools/bench/pollpeer.py" fill "$MAILDIR" "$N"
chown -R nobody:nogroup "$DIR/servers/dovecot/home"
WINESERVER_KEEP=$WINESERVER
WINESERVER=                 # stop_all leaves Wine's server alone: it ends by itself
WINEPREFIX="$BUILD/wineprefix" "$WINESERVER_KEEP" -p10 </dev/null >/dev/null 2>&1 || true

PEER="python3 $ROOT/tools/bench/pollpeer.py"
# Dovecot builds its indexes on the first access: not part of any figure.
$PEER pop3 "$POP3_PORT" u1 pw1 listing >/dev/null
$PEER imap "$IMAP_PORT" u1 pw1 listing >/dev/null

value() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p"; }
RESULTS="$DIR/results"
: > "$RESULTS"
for round in $(seq "$ROUNDS"); do
    for proto in pop3 imap; do
        if [ $proto = pop3 ]; then type=1 port=$POP3_PORT; else type=2 port=$IMAP_PORT; fi
        for mode in headers body; do
            body=0; [ $mode = body ] && body=1
            out=$("$BUILD/wine-run" "$BUILD/bin/pollbench.exe" $type "127.0.0.1:$port" u1 pw1 $body </dev/null | tr -d "\r")
            echo "round $round $proto $mode: $out  load: $(cut -d' ' -f1-3 /proc/loadavg)"
            [ "$(echo "$out" | value ok)" = 1 ] || { echo "the poll failed"; exit 1; }
            echo "$proto $mode poll $(echo "$out" | value poll)" >> "$RESULTS"
            echo "$proto $mode repeat $(echo "$out" | value repeat)" >> "$RESULTS"
            echo "$proto $mode peak $(echo "$out" | value peak) $(echo "$out" | value base) $(echo "$out" | value records)" >> "$RESULTS"
            echo "$proto $mode plain $($PEER $proto "$port" u1 pw1 $mode | value seconds)" >> "$RESULTS"
        done
        echo "$proto - listing $($PEER $proto "$port" u1 pw1 listing | value seconds)" >> "$RESULTS"
    done
done

python3 - "$RESULTS" "$N" "$(cut -d' ' -f1-3 /proc/loadavg)" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
def med(proto, mode, kind):
    return statistics.median(float(r[3]) for r in rows if r[:3] == [proto, mode, kind])
print("\n%d mails, medians of the rounds (seconds; load average %s)" % (int(sys.argv[2]), sys.argv[3]))
print("%-6s %-8s %9s %9s %7s   %9s %9s %7s" % ("", "", "poll", "plain", "ratio", "repeat", "listing", "ratio"))
for proto in ("pop3", "imap"):
    listing = med(proto, "-", "listing")
    for mode in ("headers", "body"):
        poll, plain, repeat = med(proto, mode, "poll"), med(proto, mode, "plain"), med(proto, mode, "repeat")
        print("%-6s %-8s %9.2f %9.2f %7.2f   %9.2f %9.2f %7.2f" %
              (proto, mode, poll, plain, poll / plain, repeat, listing, repeat / listing))
print("\npeak memory of the poll (private bytes above the start) against the records' text")
for proto in ("pop3", "imap"):
    for mode in ("headers", "body"):
        r = [x for x in rows if x[:3] == [proto, mode, "peak"]][-1]
        peak, base, text = int(r[3]), int(r[4]), int(r[5])
        print("%-6s %-8s peak %7.1f MB (%.1f MB at start)  records %7.1f MB  ratio %.2f" %
              (proto, mode, peak / 1e6, base / 1e6, text / 1e6, (peak - base) / max(text, 1)))
PY
