# The scripted SMTP peers of the sender tests (tests/lib/comm/smtppeer.py): refusals, multi-line
# replies, closes and stalls on a per-session port, plus a real aiosmtpd server that offers
# AUTH LOGIN alone. Exports VL_SMTPPEER_PORT, VL_SMTPLOGIN_PORT and VL_SMTPLOGIN_SPOOL.
install_packages python3-aiosmtpd
smtppeer_start() {
    local dir="$BUILD/servers/smtppeer"
    rm -rf "$dir"; mkdir -p "$dir/spool"
    VL_SMTPPEER_PORT=$(free_port)
    VL_SMTPLOGIN_PORT=$(free_port)
    while [ "$VL_SMTPLOGIN_PORT" = "$VL_SMTPPEER_PORT" ]; do VL_SMTPLOGIN_PORT=$(free_port); done
    /usr/bin/python3 "$ROOT/tests/lib/comm/smtppeer.py" "$VL_SMTPPEER_PORT" "$VL_SMTPLOGIN_PORT" "$dir/spool" </dev/null >"$dir/smtppeer.log" 2>&1 &
    local pid=$!
    CLEANUP+=("kill $pid")
    local p
    for p in "$VL_SMTPPEER_PORT" "$VL_SMTPLOGIN_PORT"; do
        wait_listening "$p" || true
    done
    export VL_SMTPPEER_PORT VL_SMTPLOGIN_PORT VL_SMTPLOGIN_SPOOL="$dir/spool"
}
smtppeer_start
