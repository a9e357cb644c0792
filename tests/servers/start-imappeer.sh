# The scripted IMAP4 peers of the handler tests (tests/app/mail/imappeer.py): replies Dovecot
# won't give, on a per-session port, with a raw wire transcript. Exports VL_IMAPPEER_PORT.
imappeer_start() {
    local dir="$BUILD/servers/imappeer"
    rm -rf "$dir"; mkdir -p "$dir"
    VL_IMAPPEER_PORT=$(free_port)
    /usr/bin/python3 "$ROOT/tests/app/mail/imappeer.py" "$VL_IMAPPEER_PORT" </dev/null >"$dir/imappeer.log" 2>&1 &
    local pid=$!
    CLEANUP+=("kill $pid")
    wait_listening "$VL_IMAPPEER_PORT" || true
    export VL_IMAPPEER_PORT
}
imappeer_start
