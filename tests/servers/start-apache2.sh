# Apache on loopback for the web client's 401 step: /digest/ behind Digest (MD5, qop auth,
# realm "vl-digest") and /basic/ behind Basic, both for user "webuser" with password
# "web:pass" (a colon inside the password), plus user "a@b" with password "atpw".
# Files under $BUILD/servers/apache2, its run files under $RUN_DIR/apache2; the children run
# as nobody.
# Exports VL_APACHE_PORT.
install_packages apache2 apache2-utils
apache2_start() {
    local dir="$BUILD/servers/apache2" run="$RUN_DIR/apache2"
    rm -rf "$dir"
    mkdir -p "$dir/www/digest" "$dir/www/basic" "$run" "$dir/logs"
    VL_APACHE_PORT=$(free_port)
    printf 'digest page\n' > "$dir/www/digest/index.html"
    printf 'basic page\n' > "$dir/www/basic/index.html"
    python3 - "$dir" <<'PY'
import hashlib, sys
d = sys.argv[1]
users = [("webuser", "web:pass"), ("a@b", "atpw")]
with open(d + "/digest.pw", "w") as f:
    for u, p in users:
        f.write("%s:vl-digest:%s\n" % (u, hashlib.md5(("%s:vl-digest:%s" % (u, p)).encode()).hexdigest()))
PY
    : > "$dir/basic.pw"
    htpasswd -b "$dir/basic.pw" webuser 'web:pass' >/dev/null 2>&1
    htpasswd -b "$dir/basic.pw" 'a@b' atpw >/dev/null 2>&1
    chmod -R a+rX "$dir/www" "$dir/digest.pw" "$dir/basic.pw"
    local m=/usr/lib/apache2/modules
    cat > "$dir/httpd.conf" <<CONF
ServerRoot "$dir"
ServerName localhost
Listen 127.0.0.1:$VL_APACHE_PORT
PidFile $run/httpd.pid
DefaultRuntimeDir $run
Mutex file:$run default
ErrorLog $dir/logs/error.log
LogLevel warn
User nobody
Group nogroup
LoadModule mpm_event_module $m/mod_mpm_event.so
LoadModule authz_core_module $m/mod_authz_core.so
LoadModule authz_user_module $m/mod_authz_user.so
LoadModule authn_core_module $m/mod_authn_core.so
LoadModule authn_file_module $m/mod_authn_file.so
LoadModule auth_basic_module $m/mod_auth_basic.so
LoadModule auth_digest_module $m/mod_auth_digest.so
LoadModule mime_module $m/mod_mime.so
LoadModule dir_module $m/mod_dir.so
StartServers 1
ServerLimit 2
ThreadsPerChild 16
MaxRequestWorkers 32
TypesConfig /etc/mime.types
DirectoryIndex index.html
LogFormat "%h \"%r\" %>s %u" short
CustomLog $dir/logs/access.log short
DocumentRoot "$dir/www"
<Directory "$dir/www">
    Require all granted
</Directory>
<Location "/digest/">
    AuthType Digest
    AuthName "vl-digest"
    AuthDigestDomain "/digest/"
    AuthDigestProvider file
    AuthUserFile "$dir/digest.pw"
    Require valid-user
</Location>
<Location "/basic/">
    AuthType Basic
    AuthName "vl-basic"
    AuthBasicProvider file
    AuthUserFile "$dir/basic.pw"
    Require valid-user
</Location>
CONF
    apache2 -f "$dir/httpd.conf" -k start </dev/null >"$dir/logs/start.log" 2>&1
    CLEANUP+=("kill \$(cat '$run/httpd.pid')")
    expect_listening apache2 "$dir/logs/error.log" "127.0.0.1:$VL_APACHE_PORT" || VL_APACHE_PORT=
    export VL_APACHE_PORT
}
apache2_start
