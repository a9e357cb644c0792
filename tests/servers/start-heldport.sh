# A port that another program listens on (a plain Python listener on 127.0.0.1), for the test
# that a listening device cannot take it over. Exports VL_HELD_PORT.
heldport_start() {
    VL_HELD_PORT=$(free_port)
    /usr/bin/python3 -c 'import socket, sys, time
s = socket.socket()
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(1)
time.sleep(86400)' "$VL_HELD_PORT" </dev/null >/dev/null 2>&1 &
    local pid=$!
    CLEANUP+=("kill $pid")
    wait_listening "$VL_HELD_PORT" || true
    export VL_HELD_PORT
}
heldport_start
