# nginx on loopback for the web client tests: gzip-encoded pages (also for HTTP/1.0 and
# proxied requests), an image that must keep its CR LF pairs, and a redirect.
# Files under $BUILD/servers/nginx, its pid file under $RUN_DIR/nginx; workers run as nobody.
# Exports VL_NGINX_PORT and VL_NGINX_ROOT (the document folder, a Linux path).
install_packages nginx
nginx_start() {
    local dir="$BUILD/servers/nginx" run="$RUN_DIR/nginx"
    rm -rf "$dir" "$run"
    mkdir -p "$run"
    mkdir -p "$dir/www/sub" "$dir/tmp" "$dir/logs"
    VL_NGINX_PORT=$(free_port)
    # A page well above gzip_min_length, LF line ends only, some bytes above 0x7F.
    python3 - "$dir/www" <<'PY'
import sys, os
root = sys.argv[1]
lines = ["<html><head><title>gzip page</title></head><body>"]
for i in range(600):
    lines.append("<p>line %04d of the gzip page: the quick brown fox \xe4\xf6\xfc jumps</p>" % i)
lines.append("</body></html>")
with open(os.path.join(root, "page.html"), "wb") as f:
    f.write(("\n".join(lines) + "\n").encode("latin-1"))
with open(os.path.join(root, "crlf.txt"), "wb") as f:
    f.write(b"".join(b"text line %d\r\n" % i for i in range(200)))
with open(os.path.join(root, "img.png"), "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 8 + b"\r\nend\r\n")
with open(os.path.join(root, "sub", "small.txt"), "wb") as f:
    f.write(b"small\n")
PY
    chmod -R a+rX "$dir/www"
    chown nobody:nogroup "$dir/tmp"
    cat > "$dir/nginx.conf" <<CONF
daemon on;
user nobody nogroup;
worker_processes 1;
pid $run/nginx.pid;
error_log $dir/logs/error.log warn;
events { worker_connections 64; }
http {
    include /etc/nginx/mime.types;
    default_type application/octet-stream;
    access_log $dir/logs/access.log;
    client_body_temp_path $dir/tmp/body;
    proxy_temp_path $dir/tmp/proxy;
    fastcgi_temp_path $dir/tmp/fastcgi;
    uwsgi_temp_path $dir/tmp/uwsgi;
    scgi_temp_path $dir/tmp/scgi;
    gzip on;
    gzip_http_version 1.0;
    gzip_proxied any;
    gzip_min_length 20;
    gzip_types text/plain text/css application/xml;
    server {
        listen 127.0.0.1:$VL_NGINX_PORT;
        server_name localhost;
        root $dir/www;
        location = /moved { return 301 /page.html; }
    }
}
CONF
    nginx -c "$dir/nginx.conf" -p "$dir" </dev/null >/dev/null 2>&1
    CLEANUP+=("kill \$(cat '$run/nginx.pid')")
    expect_listening nginx "$dir/logs/error.log" "127.0.0.1:$VL_NGINX_PORT" || VL_NGINX_PORT=
    export VL_NGINX_PORT VL_NGINX_ROOT="$dir/www"
}
nginx_start
