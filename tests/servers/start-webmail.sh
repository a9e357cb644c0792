# The scripted web-mail service of the web-mail handler tests (tests/app/mail/webmailserver.py),
# reached direct or as the handler's HTTP proxy. Exports VL_WEBMAIL_PORT; tests set up and
# inspect mailboxes through its /_control/ URLs.
webmail_start() {
    local dir="$BUILD/servers/webmail"
    rm -rf "$dir"; mkdir -p "$dir"
    VL_WEBMAIL_PORT=$(free_port)
    start_python_peer webmail "$dir/webmail.log" "127.0.0.1:$VL_WEBMAIL_PORT" \
        tests/app/mail/webmailserver.py "$VL_WEBMAIL_PORT" || VL_WEBMAIL_PORT=
    export VL_WEBMAIL_PORT
}
webmail_start
