#!/usr/bin/env bash
# Installs what is missing, builds, and starts vorlithane under Wine. Unless "--no-demo" is
# given, a Dovecot on loopback with sample mails runs beside it (tools/demo/demo.sh) and a
# data folder without accounts gets the account that polls it. Other arguments go to the
# program.
source "$(dirname "$0")/common.sh"
source "$ROOT/tools/demo/demo.sh"
DEMO=1
ARGS=()
for a in "$@"; do
    if [ "$a" = --no-demo ]; then DEMO=0; else ARGS+=("$a"); fi
done
install_packages
choose_arch
# One run at a time per build tree: a second one would put the demo's mail store back under
# the first program and, ending, end it with the Wine server.
mkdir -p "$BUILD"
exec 9>"$BUILD/run.lock"
if ! flock -n 9; then
    echo "== vorlithane already runs from $BUILD (an earlier tools/run.sh); end that one first" >&2
    exit 1
fi
# The installer package too (build/<arch>/package), as the README says.
configure_and_build --target vorlithane vorlithaneenglish demoaccount package
make_prefix
# A Wine server that runs already (a test run of this tree) is not ours to end.
server_socket="/tmp/.wine-$(id -u)/$(printf 'server-%x-%x' $(stat -c '%d %i' "$BUILD/wineprefix"))/socket"
if [ -S "$server_socket" ] && python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).connect(sys.argv[1])' "$server_socket" 2>/dev/null; then
    WINESERVER=
fi
trap stop_all EXIT
trap 'exit 143' TERM INT
start_display
if [ $DEMO = 1 ]; then
    start_demo "${ARGS[@]}" || echo "== starting without the demo" >&2
fi
cd "$BUILD/bin"
"$BUILD/wine-run" vorlithane.exe "${ARGS[@]}"
