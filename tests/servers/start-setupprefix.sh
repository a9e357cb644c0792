# A Wine prefix of the test run's own for the end-to-end setup tests (they install into a
# machine that has seen no install): made fresh at its first use in the run by
# tests/wine/freshprefix.sh, through wine-run for the tests that ask for it (VL_OWN_PREFIX=1),
# and removed with its server when the run ends. Exports VL_SETUP_PREFIX.
setupprefix_start() {
    local prefix="$BUILD/setupprefix"
    local stop="WINEPREFIX='$prefix' '$WINESERVER' -k; rm -rf '$prefix' '$prefix.lock' '$prefix.desktop'"
    # one left by an earlier run that did not end cleanly
    eval "$stop" >/dev/null 2>&1 || true
    CLEANUP+=("$stop")
    export VL_SETUP_PREFIX=$prefix
}
setupprefix_start
