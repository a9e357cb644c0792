# A real SMTP server (aiosmtpd) for the sender verification: port 25 of the first free
# loopback address from 127.0.0.61, answering RCPT with 550 for "nobody..." addresses and 250
# for others (tests/servers/verifysmtpd.py). Exports VL_VERIFY_HOST and VL_VERIFY_LOG, the
# transcript of the commands it heard (a Linux path; under Wine it is Z: followed by it).
install_packages python3-aiosmtpd
verifysmtp_start() {
    local dir="$BUILD/servers/verifysmtp" n
    rm -rf "$dir"; mkdir -p "$dir"
    VL_VERIFY_HOST=
    for n in $(seq 61 99); do
        if /usr/bin/python3 -c "import socket; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(('127.0.0.$n', 25)); s.close()" 2>/dev/null; then
            VL_VERIFY_HOST=127.0.0.$n
            break
        fi
    done
    [ -n "$VL_VERIFY_HOST" ] || { export VL_VERIFY_HOST; return 0; }
    : >"$dir/transcript.txt"
    /usr/bin/python3 "$ROOT/tests/servers/verifysmtpd.py" "$VL_VERIFY_HOST:25" "$dir/transcript.txt" </dev/null >"$dir/verifysmtpd.log" 2>&1 &
    local pid=$!
    CLEANUP+=("kill $pid")
    wait_listening "$VL_VERIFY_HOST" 25 || VL_VERIFY_HOST=
    export VL_VERIFY_HOST VL_VERIFY_LOG="$dir/transcript.txt"
}
verifysmtp_start
