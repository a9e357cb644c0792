#!/usr/bin/env bash
# Installs what is missing, builds, and starts vorlithane under Wine.
source "$(dirname "$0")/common.sh"
install_packages
choose_arch
configure_and_build --target vorlithane vorlithaneenglish
make_prefix
trap stop_all EXIT
trap 'exit 143' TERM INT
start_display
cd "$BUILD/bin"
"$BUILD/wine-run" vorlithane.exe "$@"
