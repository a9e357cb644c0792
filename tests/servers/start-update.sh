# The update server on loopback for the update check's tests: an nginx of its own whose
# "/kxq_update" answers with the script of the request's rule-file version
# (www/scripts/<spamdefvers>.txt, which each test writes for a version of its own), and rule
# files made and signed here with a key pair openssl makes at every start. Signatures are
# RSA SHA-256 (PKCS #1 v1.5) of the file as served, in base64, at the file's address + ".sig":
#   rules/signed.dat     a rule file, signed
#   rules/unsigned.dat   a rule file without a signature
#   rules/forged.dat     a rule file whose signature is that of another text
#   rules/otherkey.dat   a rule file signed by a key the program does not know
#   rules/empty.dat      an empty file, signed
#   rules/page.dat       an HTML page, signed
# Files under $BUILD/servers/update, its pid file under $RUN_DIR/update; workers run as nobody.
# Exports VL_UPDATE_PORT, VL_UPDATE_ROOT (the document folder) and VL_UPDATE_KEY (the public
# key, PEM), both Linux paths.
install_packages nginx openssl
update_start() {
    local dir="$BUILD/servers/update" run="$RUN_DIR/update" www
    rm -rf "$dir" "$run"
    mkdir -p "$run" "$dir/www/scripts" "$dir/www/rules" "$dir/tmp" "$dir/logs" "$dir/keys"
    www="$dir/www"
    VL_UPDATE_PORT=$(free_port)
    openssl genrsa -out "$dir/keys/update.pem" 2048 2>/dev/null
    openssl rsa -in "$dir/keys/update.pem" -pubout -out "$dir/keys/update.pub" 2>/dev/null
    openssl genrsa -out "$dir/keys/other.pem" 2048 2>/dev/null
    sign() {  # key file, file to sign, signature file
        openssl dgst -sha256 -sign "$1" "$2" | base64 -w 64 > "$3"
    }
    printf '#V2.900#\n# rules from the update server\nB|100/1|update server word\n' > "$www/rules/signed.dat"
    sign "$dir/keys/update.pem" "$www/rules/signed.dat" "$www/rules/signed.dat.sig"
    printf '#V2.901#\n# an unsigned rule file\nB|100/1|unsigned word\n' > "$www/rules/unsigned.dat"
    printf '#V2.902#\n# a forged rule file\nB|100/1|forged word\n' > "$www/rules/forged.dat"
    sign "$dir/keys/update.pem" "$www/rules/signed.dat" "$www/rules/forged.dat.sig"
    printf '#V2.903#\n# signed by another key\nB|100/1|other word\n' > "$www/rules/otherkey.dat"
    sign "$dir/keys/other.pem" "$www/rules/otherkey.dat" "$www/rules/otherkey.dat.sig"
    : > "$www/rules/empty.dat"
    sign "$dir/keys/update.pem" "$www/rules/empty.dat" "$www/rules/empty.dat.sig"
    printf '<html><head><title>Not here</title></head><body>moved</body></html>\n' > "$www/rules/page.dat"
    sign "$dir/keys/update.pem" "$www/rules/page.dat" "$www/rules/page.dat.sig"
    chmod -R a+rX "$www"
    chmod 777 "$www/scripts"
    chown nobody:nogroup "$dir/tmp"
    cat > "$dir/nginx.conf" <<CONF
daemon on;
user nobody nogroup;
worker_processes 1;
pid $run/nginx.pid;
error_log $dir/logs/error.log warn;
events { worker_connections 64; }
http {
    default_type application/octet-stream;
    access_log $dir/logs/access.log;
    client_body_temp_path $dir/tmp/body;
    proxy_temp_path $dir/tmp/proxy;
    fastcgi_temp_path $dir/tmp/fastcgi;
    uwsgi_temp_path $dir/tmp/uwsgi;
    scgi_temp_path $dir/tmp/scgi;
    server {
        listen 127.0.0.1:$VL_UPDATE_PORT;
        server_name localhost;
        root $www;
        location = /kxq_update {
            default_type text/plain;
            try_files /scripts/\$arg_spamdefvers.txt =404;
        }
    }
}
CONF
    nginx -c "$dir/nginx.conf" -p "$dir" </dev/null >/dev/null 2>&1
    CLEANUP+=("kill \$(cat '$run/nginx.pid')")
    expect_listening update "$dir/logs/error.log" "127.0.0.1:$VL_UPDATE_PORT" || VL_UPDATE_PORT=
    export VL_UPDATE_PORT VL_UPDATE_ROOT="$www" VL_UPDATE_KEY="$dir/keys/update.pub"
}
update_start
