# The scripted web-mail service of the web-mail handler tests (tests/app/mail/webmailserver.py),
# reached direct or as the handler's HTTP proxy. Exports VL_WEBMAIL_PORT; tests set up and
# inspect mailboxes through its /_control/ URLs.
webmail_start() {
    local dir="$BUILD/servers/webmail"
    rm -rf "$dir"; mkdir -p "$dir"
    VL_WEBMAIL_PORT=$(free_port)
    /usr/bin/python3 "$ROOT/tests/app/mail/webmailserver.py" "$VL_WEBMAIL_PORT" </dev/null >"$dir/webmail.log" 2>&1 &
    local pid=$!
    CLEANUP+=("kill $pid")
    wait_listening "$VL_WEBMAIL_PORT" || true
    export VL_WEBMAIL_PORT
}
webmail_start
