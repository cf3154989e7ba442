# Sourced by the benchmarks: a scratch folder ($work) that goes when the script ends, and nginx
# serving $work/htdocs on 127.0.0.1:$port ($url) as a daemon, its pid, logs and temporary files
# in $work. A script may name more to stop in $also_stop (process ids).
work="$(mktemp -d)"
port=$((20000 + RANDOM % 20000))
url="http://127.0.0.1:$port"
also_stop=""
stop_bench_servers() {
    for pid in $also_stop; do kill "$pid" 2>/dev/null || true; done
    [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null
    rm -rf "$work"
}
trap stop_bench_servers EXIT
mkdir -p "$work/htdocs" "$work/tmp"
chmod 755 "$work" # nginx's workers read as their own user

# Starts nginx; ACCESS holds the access-log lines of its configuration.
start_nginx() { # ACCESS
    cat >"$work/nginx.conf" <<CONF
daemon on;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
    default_type application/octet-stream;
    $1
    client_body_temp_path $work/tmp;
    proxy_temp_path $work/tmp;
    fastcgi_temp_path $work/tmp;
    uwsgi_temp_path $work/tmp;
    scgi_temp_path $work/tmp;
    server { listen 127.0.0.1:$port; root $work/htdocs; }
}
CONF
    nginx -p "$work" -e "$work/error.log" -c "$work/nginx.conf"
    sleep 0.5
}
