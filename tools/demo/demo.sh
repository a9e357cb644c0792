# The demo of tools/run.sh (sourced after common.sh): a Dovecot on loopback, as the tests have
# it (tests/servers/start-dovecot.sh), with its configuration and mail store under
# $BUILD/demo/servers/dovecot and its run files under a short temporary folder. Its user u1
# gets the sample mails of tools/demo/mails afresh at every start, and a data folder without
# accounts of its own gets the account that polls them (tools/demo/demoaccount.cpp).
DEMO_USER=u1
DEMO_PASSWORD=pw1

# The sample mails as new mail of the demo user, before Dovecot first opens the mailbox.
demo_fill_mailbox() {
    local home=$1 maildir=$1/Maildir i=0 f
    rm -rf "$home"
    mkdir -p "$maildir/cur" "$maildir/new" "$maildir/tmp"
    for f in "$ROOT"/tools/demo/mails/*.eml; do
        i=$((i + 1))
        cp "$f" "$maildir/new/$(date +%s).M${i}P$$.vldemo"
    done
    chown -R nobody:nogroup "$home"
}

# Starts the demo's Dovecot and writes its account; arguments: the program's arguments (a
# "/WORKDIR:" among them names the data folder). 1 when the demo cannot run.
start_demo() {
    [ -n "$RUN_DIR" ] || make_run_dir
    local keep=$BUILD
    BUILD=$keep/demo
    source "$ROOT/tests/servers/start-dovecot.sh"
    BUILD=$keep
    if [ -z "$VL_POP3_PORT" ]; then
        echo "== the demo's Dovecot did not start" >&2
        return 1
    fi
    demo_fill_mailbox "$BUILD/demo/servers/dovecot/home/$DEMO_USER"
    local workdir=() a
    for a in "$@"; do
        case "${a^^}" in /WORKDIR:*) workdir=("$a") ;; esac
    done
    echo "== demo: Dovecot with $(ls "$ROOT"/tools/demo/mails/*.eml | wc -l) sample mails on 127.0.0.1:$VL_POP3_PORT"
    # From the program's folder, where the program resolves a relative data folder too.
    (cd "$BUILD/bin" && "$BUILD/wine-run" demoaccount.exe "127.0.0.1:$VL_POP3_PORT" "$DEMO_USER" \
        "$DEMO_PASSWORD" "${workdir[@]}" </dev/null) | tr -d '\r' | sed 's/^/== demo: /'
}
