#!/usr/bin/env bash
# Installs what is missing, builds, starts the test servers and runs every test under Wine.
# Arguments go to ctest (for example -R Strings); BUILD_DIR chooses another build tree.
source "$(dirname "$0")/common.sh"
install_packages
choose_arch
echo "== building ($ARCH) in $BUILD"
configure_and_build
# The shipped program is 32-bit: where the tests run the 64-bit build, the 32-bit one is still
# built (not run), so both stay sound.
if [ "$ARCH" != i686 ]; then
    (
        ARCH=i686
        BUILD=${BUILD_DIR:+$BUILD_DIR-i686}
        BUILD=${BUILD:-$ROOT/build/i686}
        echo "== building (i686, not run on this machine) in $BUILD"
        configure_and_build
    )
fi
make_prefix
trap stop_all EXIT
trap 'exit 143' TERM INT
start_display
start_wine
make_run_dir
# Each tests/servers/start-*.sh installs, configures and starts one peer on loopback, exports
# where it listens (VL_* variables, which Wine passes on to the tests; empty when it did not
# start) and adds its stop command to CLEANUP.
for s in "$ROOT"/tests/servers/start-*.sh; do
    [ -f "$s" ] && source "$s"
done
if [ ${#NOT_STARTED[@]} -gt 0 ]; then
    echo "== not started: ${NOT_STARTED[*]}: their tests skip (under CI=true they fail)" >&2
fi
cd "$BUILD"
# The window tests share one X display, where another test program's window can take a real
# key or click: a failed test gets a second run, and the log names every test that needed it.
# The resource file gives the main-window tests their 16 places (tests/CMakeLists.txt).
# The tests are listed by running each test program once (gtest discovery); a start of Wine that
# failed there (seen once: exit 1, no output) is tried again before the run.
for try in 1 2 3; do
    ctest -N >"$BUILD/ctest-list.out" 2>&1 && break
    echo "== listing the tests failed (try $try):" >&2
    grep -a -A3 "Error running test executable" "$BUILD/ctest-list.out" >&2 || true
done
rc=0
ctest -j "$JOBS" --output-on-failure --timeout 300 --repeat until-pass:2 --resource-spec-file "$BUILD/resources.json" "$@" | tee "$BUILD/ctest.out" || rc=$?
grep -a "Test *#[0-9]*:.*\*\*\*\(Failed\|Timeout\|Exception\)" "$BUILD/ctest.out" |
    sed 's/^/== failed once: /' >&2 || true
# Under CI a peer that did not start fails the run, whatever its tests did.
if [ ${#NOT_STARTED[@]} -gt 0 ] && [ "${CI:-}" = true ]; then
    exit 1
fi
exit $rc
