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
configure_and_build --target vorlithane vorlithaneenglish demoaccount
make_prefix
trap stop_all EXIT
trap 'exit 143' TERM INT
start_display
if [ $DEMO = 1 ]; then
    start_demo "${ARGS[@]}" || echo "== starting without the demo" >&2
fi
cd "$BUILD/bin"
"$BUILD/wine-run" vorlithane.exe "${ARGS[@]}"
