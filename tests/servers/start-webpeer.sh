# The scripted HTTP peer of the web client tests (tests/lib/comm/webpeer.py): cut, stalled,
# oversized and odd replies a real server will not give. Exports VL_WEBPEER_PORT.
webpeer_start() {
    local dir="$BUILD/servers/webpeer"
    rm -rf "$dir"; mkdir -p "$dir"
    VL_WEBPEER_PORT=$(free_port)
    start_python_peer webpeer "$dir/webpeer.log" "127.0.0.1:$VL_WEBPEER_PORT" \
        tests/lib/comm/webpeer.py "$VL_WEBPEER_PORT" || VL_WEBPEER_PORT=
    export VL_WEBPEER_PORT
}
webpeer_start
