# tinyproxy on loopback as the web client's HTTP proxy, with Basic authentication for user
# "proxyuser", password "proxypw"; without them it answers 407. Runs as nobody, files under
# $BUILD/servers/httpproxy. Exports VL_HTTPPROXY_PORT.
install_packages tinyproxy
httpproxy_start() {
    local dir="$BUILD/servers/httpproxy"
    rm -rf "$dir"
    mkdir -p "$dir"
    chown nobody:nogroup "$dir"
    VL_HTTPPROXY_PORT=$(free_port)
    cat > "$dir/tinyproxy.conf" <<CONF
User nobody
Group nogroup
Port $VL_HTTPPROXY_PORT
Listen 127.0.0.1
Timeout 60
LogFile "$dir/tinyproxy.log"
LogLevel Info
PidFile "$dir/tinyproxy.pid"
MaxClients 50
Allow 127.0.0.1
BasicAuth proxyuser proxypw
ConnectPort 443
CONF
    tinyproxy -d -c "$dir/tinyproxy.conf" </dev/null >"$dir/stdout.log" 2>&1 &
    local pid=$!
    CLEANUP+=("kill $pid")
    wait_listening "$VL_HTTPPROXY_PORT" || true
    export VL_HTTPPROXY_PORT
}
httpproxy_start
