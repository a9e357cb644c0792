# A folder that fills up after 64 KiB (a small tmpfs under the run folder), for the tests that
# a write failing part-way leaves a file as it was. Exports VL_SMALL_DIR.
smallfs_start() {
    local dir="$RUN_DIR/small"
    mkdir -p "$dir"
    if mount -t tmpfs -o size=64k,mode=1777 vlsmall "$dir" 2>/dev/null; then
        CLEANUP+=("umount $dir")
        export VL_SMALL_DIR=$dir
    else
        echo "== FAILED: no small file system at $dir (mount refused)" >&2
        NOT_STARTED+=("smallfs")
    fi
}
smallfs_start
