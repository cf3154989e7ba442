# Sourced by the benchmarks: nginx serving WORK/htdocs on 127.0.0.1:PORT as a daemon, its pid,
# logs and temporary files in WORK; ACCESS holds the access-log lines of its configuration.
start_nginx() { # WORK PORT ACCESS
    local work="$1" port="$2" access="$3"
    mkdir -p "$work/htdocs" "$work/tmp"
    chmod 755 "$work" # nginx's workers read as their own user
    cat >"$work/nginx.conf" <<CONF
daemon on;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
    default_type application/octet-stream;
    $access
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
