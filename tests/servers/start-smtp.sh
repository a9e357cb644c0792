# A real SMTP server (aiosmtpd) on loopback with AUTH LOGIN, PLAIN and CRAM-MD5.
# Users: smtpuser/smtppass and smtpu1..smtpu20/pw<n>. Received mails land in $VL_SMTP_SPOOL
# (a Linux path; under Wine it is Z: followed by the path).
# A second one, without login, stands for a recipient's own mail server: mail sent to an MX
# host goes to port 25, so it listens on port 25 of VL_SMTPMX_HOST, the address the DNS test
# server names as MX host (start-dnsmasq.sh), and exports VL_SMTPMX_SPOOL; when it cannot
# start, VL_SMTPMX_HOST is cleared and the MX delivery tests are skipped.
install_packages python3-aiosmtpd
smtp_start() {
    local dir="$BUILD/servers/smtp"
    rm -rf "$dir"; mkdir -p "$dir/spool"
    VL_SMTP_PORT=$(free_port)
    local users=(smtpuser:smtppass) i
    for i in $(seq 1 20); do users+=("smtpu$i:pw$i"); done
    start_python_peer smtp "$dir/smtpd.log" "127.0.0.1:$VL_SMTP_PORT" \
        tests/servers/smtpd.py "$VL_SMTP_PORT" "$dir/spool" "${users[@]}" || VL_SMTP_PORT=
    export VL_SMTP_PORT VL_SMTP_SPOOL="$dir/spool"

    local mx=${VL_SMTPMX_HOST:-}
    if [ -n "$mx" ]; then
        mkdir -p "$dir/mxspool"
        start_python_peer smtpmx "$dir/smtpmx.log" "$mx:25" \
            tests/servers/smtpd.py "$mx:25" "$dir/mxspool" || VL_SMTPMX_HOST=
        export VL_SMTPMX_SPOOL="$dir/mxspool"
    fi
    export VL_SMTPMX_HOST
}
smtp_start
