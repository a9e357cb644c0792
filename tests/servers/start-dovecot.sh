# Dovecot on loopback for the POP3 and IMAP4 tests: its own configuration and mail store under
# $BUILD/servers/dovecot (its sockets and run files under $RUN_DIR/dovecot), users u1..u84 with plain passwords "pw<n>" and sp.u63@vl.test (so USER/PASS, APOP,
# CRAM-MD5 and IMAP LOGIN all work), mail owned by nobody, login processes as dovenull.
# Exports VL_POP3_PORT, VL_IMAP_PORT, VL_MAIL_USERS (count).
install_packages dovecot-pop3d dovecot-imapd
dovecot_start() {
    local dir="$BUILD/servers/dovecot" run="$RUN_DIR/dovecot"
    rm -rf "$dir" "$run"
    mkdir -p "$run" "$dir/home"
    chown nobody:nogroup "$dir/home"
    VL_POP3_PORT=$(free_port)
    VL_IMAP_PORT=$(free_port)
    VL_MAIL_USERS=84
    : > "$dir/passwd"
    local i
    for i in $(seq 1 $VL_MAIL_USERS); do
        echo "u$i:{PLAIN}pw$i:65534:65534::$dir/home/u$i::" >> "$dir/passwd"
    done
    # A dotted user whose password holds blanks, quotes, a backslash, braces, % and *.
    echo 'sp.u63@vl.test:{PLAIN}a b"c\d{e}%f*g (h):65534:65534::'"$dir/home/sp63"'::' >> "$dir/passwd"
    cat > "$dir/dovecot.conf" <<CONF
protocols = pop3 imap
listen = 127.0.0.1
base_dir = $run
state_dir = $run
instance_name = vl-dovecot-$VL_POP3_PORT
default_login_user = dovenull
default_internal_user = dovecot
ssl = no
disable_plaintext_auth = no
auth_mechanisms = plain login cram-md5 apop
mail_location = maildir:~/Maildir
first_valid_uid = 100
log_path = $dir/dovecot.log
passdb {
  driver = passwd-file
  args = scheme=PLAIN $dir/passwd
}
userdb {
  driver = passwd-file
  args = $dir/passwd
}
namespace inbox {
  inbox = yes
  separator = /
  mailbox Spam {
    auto = create
  }
  mailbox Trash {
    auto = create
  }
}
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $VL_POP3_PORT
  }
}
service imap-login {
  inet_listener imap {
    address = 127.0.0.1
    port = $VL_IMAP_PORT
  }
  inet_listener imaps {
    port = 0
  }
}
service pop3-login {
  inet_listener pop3s {
    port = 0
  }
}
service stats {
  unix_listener stats-reader {
    mode = 0666
  }
  unix_listener stats-writer {
    mode = 0666
  }
}
pop3_uidl_format = %08Xu%08Xv
CONF
    dovecot -c "$dir/dovecot.conf" </dev/null >"$dir/start.log" 2>&1 || cat "$dir/start.log" >&2
    # The master writes its process id into its base folder.
    CLEANUP+=("kill \$(cat '$run/master.pid')")
    expect_listening dovecot "$dir/dovecot.log" "127.0.0.1:$VL_POP3_PORT" "127.0.0.1:$VL_IMAP_PORT" ||
        VL_POP3_PORT= VL_IMAP_PORT=
    export VL_POP3_PORT VL_IMAP_PORT VL_MAIL_USERS
    export VL_DOVECOT_CONF="$dir/dovecot.conf"
}
dovecot_start
