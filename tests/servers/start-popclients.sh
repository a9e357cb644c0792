# The mail programs of the POP3 proxy tests (tests/app/core/popclients.py): python's poplib and
# curl's pop3:// run on request, and python's email package parses what they fetched.
# Exports VL_POPCLIENTS_PORT.
install_packages curl iproute2
popclients_start() {
    local dir="$BUILD/servers/popclients"
    rm -rf "$dir"; mkdir -p "$dir"
    VL_POPCLIENTS_PORT=$(free_port)
    start_python_peer popclients "$dir/popclients.log" "127.0.0.1:$VL_POPCLIENTS_PORT" \
        tests/app/core/popclients.py "$VL_POPCLIENTS_PORT" || VL_POPCLIENTS_PORT=
    export VL_POPCLIENTS_PORT
}
popclients_start
