# The scripted HTTP peer of the web client tests (tests/comm/webpeer.py): cut, stalled,
# oversized and odd replies a real server will not give. Exports VL_WEBPEER_PORT.
webpeer_start() {
    local dir="$BUILD/servers/webpeer"
    rm -rf "$dir"; mkdir -p "$dir"
    VL_WEBPEER_PORT=$(free_port)
    /usr/bin/python3 "$ROOT/tests/comm/webpeer.py" "$VL_WEBPEER_PORT" </dev/null >"$dir/webpeer.log" 2>&1 &
    local pid=$!
    CLEANUP+=("kill $pid")
    local i
    for i in $(seq 50); do
        /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $VL_WEBPEER_PORT), 1).close()" 2>/dev/null && break
        sleep 0.1
    done
    export VL_WEBPEER_PORT
}
webpeer_start
