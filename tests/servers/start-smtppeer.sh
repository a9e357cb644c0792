# The scripted SMTP peers of the sender tests (tests/lib/comm/smtppeer.py): refusals, multi-line
# replies, closes and stalls on a per-session port; plus the test SMTP server (smtpd.py) run
# with --login-only, which offers AUTH LOGIN alone (users as for start-smtp.sh).
# Exports VL_SMTPPEER_PORT, VL_SMTPLOGIN_PORT and VL_SMTPLOGIN_SPOOL.
install_packages python3-aiosmtpd
smtppeer_start() {
    local dir="$BUILD/servers/smtppeer"
    rm -rf "$dir"; mkdir -p "$dir/spool"
    VL_SMTPPEER_PORT=$(free_port)
    VL_SMTPLOGIN_PORT=$(free_port)
    while [ "$VL_SMTPLOGIN_PORT" = "$VL_SMTPPEER_PORT" ]; do VL_SMTPLOGIN_PORT=$(free_port); done
    start_python_peer smtppeer "$dir/smtppeer.log" "127.0.0.1:$VL_SMTPPEER_PORT" \
        tests/lib/comm/smtppeer.py "$VL_SMTPPEER_PORT" || VL_SMTPPEER_PORT=
    local users=(smtpuser:smtppass) i
    for i in $(seq 1 20); do users+=("smtpu$i:pw$i"); done
    start_python_peer smtplogin "$dir/smtplogin.log" "127.0.0.1:$VL_SMTPLOGIN_PORT" \
        tests/servers/smtpd.py --login-only "$VL_SMTPLOGIN_PORT" "$dir/spool" "${users[@]}" ||
        VL_SMTPLOGIN_PORT=
    export VL_SMTPPEER_PORT VL_SMTPLOGIN_PORT VL_SMTPLOGIN_SPOOL="$dir/spool"
}
smtppeer_start
