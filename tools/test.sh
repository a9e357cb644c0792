#!/usr/bin/env bash
# Installs what is missing, builds, starts the test servers and runs every test under Wine.
# Arguments go to ctest (for example -R Strings); BUILD_DIR chooses another build tree.
source "$(dirname "$0")/common.sh"
install_packages
choose_arch
echo "== building ($ARCH) in $BUILD"
configure_and_build
make_prefix
trap stop_all EXIT
trap 'exit 143' TERM INT
start_display
start_wine
# Each tests/servers/start-*.sh installs, configures and starts one real peer on loopback,
# exports where it listens (VL_* variables, which Wine passes on to the tests) and adds its
# stop command to CLEANUP.
for s in "$ROOT"/tests/servers/start-*.sh; do
    [ -f "$s" ] && source "$s"
done
cd "$BUILD"
# A test program that passed can, rarely, fail to end under Wine (seen on a fresh prefix):
# such a time-out is run once more.
ctest -j "$JOBS" --output-on-failure --timeout 300 --repeat after-timeout:2 "$@"
