#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test under Wine.
source "$(dirname "$0")/common.sh"
install_packages
choose_arch
echo "== building ($ARCH) in $BUILD"
configure_and_build
make_prefix
trap stop_all EXIT
start_display
start_wine
for s in "$ROOT"/tests/servers/start-*.sh; do
    [ -f "$s" ] && source "$s"
done
cd "$BUILD"
ctest -j "$JOBS" --output-on-failure --timeout 300
