# A real DNS server (dnsmasq) on loopback with the test domains of the MX lookups:
#   mx4.vltest      MX 10 mx10, 5 mx5a, 5 mx5b, 20 mx20 (each .mx4.vltest) in that answer order
#                   (dnsmasq answers its MX lines last given first)
#   mx1000.vltest   MX 1000 big.mx1000.vltest
#   mail.vltest     MX 10 smtp.mail.vltest, which has the address 127.0.0.1
#   nomx.vltest     an address (127.0.0.2) and no MX record
#   mxsmtp.vltest   MX 10 127.0.0.N, the address itself as the host name: the first loopback
#                   address from 127.0.0.25 whose port 25 is free, exported as VL_SMTPMX_HOST;
#                   tests/servers/start-smtp.sh (sourced after this) starts the MX delivery
#                   peer there. Without such an address there is no such MX record.
#   nx.vltest       "no such domain"
# Any other name gets a refusal (no upstream servers). Exports VL_DNS_PORT (UDP and TCP on
# 127.0.0.1); the stand-in dnsapi.dll of the tests asks that port.
install_packages dnsmasq-base
dnsmasq_start() {
    local dir="$BUILD/servers/dnsmasq"
    rm -rf "$dir" "$RUN_DIR/dnsmasq"; mkdir -p "$dir" "$RUN_DIR/dnsmasq"
    VL_DNS_PORT=$(free_port)
    VL_SMTPMX_HOST=
    local n mx=()
    for n in $(seq 25 60); do
        if /usr/bin/python3 -c "import socket; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(('127.0.0.$n', 25)); s.close()" 2>/dev/null; then
            VL_SMTPMX_HOST=127.0.0.$n
            mx=(--mx-host=mxsmtp.vltest,$VL_SMTPMX_HOST,10)
            break
        fi
    done
    start_server dnsmasq "$dir/stdout.log" "127.0.0.1:$VL_DNS_PORT" \
        /usr/sbin/dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts \
        --listen-address=127.0.0.1 --bind-interfaces --port="$VL_DNS_PORT" \
        --pid-file="$RUN_DIR/dnsmasq/dnsmasq.pid" --log-queries --log-facility="$dir/dnsmasq.log" \
        --mx-host=mx4.vltest,mx20.mx4.vltest,20 --mx-host=mx4.vltest,mx5b.mx4.vltest,5 \
        --mx-host=mx4.vltest,mx5a.mx4.vltest,5 --mx-host=mx4.vltest,mx10.mx4.vltest,10 \
        --mx-host=mx1000.vltest,big.mx1000.vltest,1000 \
        --mx-host=mail.vltest,smtp.mail.vltest,10 --host-record=smtp.mail.vltest,127.0.0.1 \
        "${mx[@]}" --host-record=nomx.vltest,127.0.0.2 --local=/nomx.vltest/ \
        --address=/nx.vltest/ || VL_DNS_PORT= VL_SMTPMX_HOST=
    export VL_DNS_PORT VL_SMTPMX_HOST
}
dnsmasq_start
