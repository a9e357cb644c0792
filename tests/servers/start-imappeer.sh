# The scripted IMAP4 peers of the handler tests (tests/app/mail/imappeer.py): replies Dovecot
# won't give, on a per-session port, with a raw wire transcript. Exports VL_IMAPPEER_PORT.
imappeer_start() {
    local dir="$BUILD/servers/imappeer"
    rm -rf "$dir"; mkdir -p "$dir"
    VL_IMAPPEER_PORT=$(free_port)
    start_python_peer imappeer "$dir/imappeer.log" "127.0.0.1:$VL_IMAPPEER_PORT" \
        tests/app/mail/imappeer.py "$VL_IMAPPEER_PORT" || VL_IMAPPEER_PORT=
    export VL_IMAPPEER_PORT
}
imappeer_start
