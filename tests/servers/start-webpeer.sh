# The scripted HTTP peer of the web client tests (tests/lib/comm/webpeer.py): cut, stalled,
# oversized and odd replies a real server will not give. Exports VL_WEBPEER_PORT.
webpeer_start() {
    local dir="$BUILD/servers/webpeer"
    rm -rf "$dir"; mkdir -p "$dir"
    VL_WEBPEER_PORT=$(free_port)
    /usr/bin/python3 "$ROOT/tests/lib/comm/webpeer.py" "$VL_WEBPEER_PORT" </dev/null >"$dir/webpeer.log" 2>&1 &
    local pid=$!
    CLEANUP+=("kill $pid")
    wait_listening "$VL_WEBPEER_PORT" || true
    export VL_WEBPEER_PORT
}
webpeer_start
