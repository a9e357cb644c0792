# tinyproxy on loopback as the web client's HTTP proxy, with Basic authentication for user
# "proxyuser", password "proxypw"; without them it answers 407. Runs as nobody, files under
# $BUILD/servers/httpproxy, its pid file under $RUN_DIR/httpproxy. Exports VL_HTTPPROXY_PORT.
install_packages tinyproxy
httpproxy_start() {
    local dir="$BUILD/servers/httpproxy" run="$RUN_DIR/httpproxy"
    rm -rf "$dir" "$run"
    mkdir -p "$dir" "$run"
    chown nobody:nogroup "$dir" "$run"
    VL_HTTPPROXY_PORT=$(free_port)
    cat > "$dir/tinyproxy.conf" <<CONF
User nobody
Group nogroup
Port $VL_HTTPPROXY_PORT
Listen 127.0.0.1
Timeout 60
LogFile "$dir/tinyproxy.log"
LogLevel Info
PidFile "$run/tinyproxy.pid"
MaxClients 50
Allow 127.0.0.1
BasicAuth proxyuser proxypw
ConnectPort 443
CONF
    start_server tinyproxy "$dir/stdout.log" "127.0.0.1:$VL_HTTPPROXY_PORT" \
        tinyproxy -d -c "$dir/tinyproxy.conf" || VL_HTTPPROXY_PORT=
    export VL_HTTPPROXY_PORT
}
httpproxy_start
