# A printer for the printing tests: a private CUPS (cupsd on a Unix socket under the run folder,
# its configuration, spool and logs there too) with one cups-pdf queue, the default, that writes
# every job as a PDF into the run folder. Wine's winspool (libcups, also the i386 one for the
# 32-bit loader) finds it through CUPS_SERVER. Exports VL_PDF_DIR (where the PDFs land) and
# VL_PRINTER (the queue's name); both empty when it did not start. Besides cups-pdf's own
# resolutions the queue offers 600 by 300 dpi.
install_packages cups-daemon cups-client printer-driver-cups-pdf poppler-utils libcups2:i386
cups_start() {
    local dir="$RUN_DIR/cups" queue="vlpdf$$" i
    VL_PDF_DIR= VL_PRINTER=
    mkdir -p "$dir/etc/ppd" "$dir/spool/tmp" "$dir/cache" "$dir/state" "$dir/log" "$dir/pdf"
    chmod 1777 "$dir/pdf"
    cat >"$dir/etc/cupsd.conf" <<EOF
Listen $dir/sock
Browsing No
WebInterface No
DefaultAuthType None
LogLevel ${VL_CUPS_LOGLEVEL:-warn}
MaxJobs 0
PreserveJobHistory No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order allow,deny
    Allow all
  </Limit>
</Policy>
EOF
    cat >"$dir/etc/cups-files.conf" <<EOF
ServerRoot $dir/etc
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ServerBin /usr/lib/cups
DataDir /usr/share/cups
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
SystemGroup root
User lp
Group lp
Sandboxing Relaxed
EOF
    # The backend reads its settings for a queue from this one place; only this queue uses it.
    cat >"/etc/cups/cups-pdf-$queue.conf" <<EOF
Out $dir/pdf
AnonDirName $dir/pdf
UserUMask 0000
Label 0
TitlePref 1
Log $dir/log
EOF
    CLEANUP+=("rm -f /etc/cups/cups-pdf-$queue.conf")
    # cups-pdf's own description, with one resolution more whose two directions differ.
    sed '/^\*Resolution 600dpi/a *Resolution 600x300dpi/600x300 DPI: "<</HWResolution[600 300]>>setpagedevice"' \
        /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd >"$dir/etc/vlpdf.ppd"
    /usr/sbin/cupsd -f -c "$dir/etc/cupsd.conf" -s "$dir/etc/cups-files.conf" </dev/null >"$dir/log/stdout.log" 2>&1 &
    local pid=$!
    CLEANUP+=("kill $pid && wait $pid")
    for i in $(seq 100); do
        [ -S "$dir/sock" ] && /usr/bin/lpstat -h "$dir/sock" -r >/dev/null 2>&1 && break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if ! /usr/bin/lpstat -h "$dir/sock" -r >/dev/null 2>&1 ||
       ! /usr/sbin/lpadmin -h "$dir/sock" -p "$queue" -E -v "cups-pdf:/$queue" -P "$dir/etc/vlpdf.ppd" 2>>"$dir/log/stdout.log" ||
       ! /usr/sbin/lpadmin -h "$dir/sock" -d "$queue" 2>>"$dir/log/stdout.log"; then
        echo "== FAILED: cupsd with a cups-pdf queue at $dir/sock; the end of its log:" >&2
        tail -n 20 "$dir/log/stdout.log" "$dir/log/error_log" >&2 2>/dev/null || true
        NOT_STARTED+=("cups")
        return 1
    fi
    export CUPS_SERVER="$dir/sock"
    VL_PDF_DIR="$dir/pdf" VL_PRINTER=$queue
    export VL_PDF_DIR VL_PRINTER
}
cups_start || true
