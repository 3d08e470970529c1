#!/usr/bin/env bash
# A 1 GiB download over loopback with our client and with curl and wget, each run in
# turn against the same server, printing each time and the ratio to the fastest peer
# measured in the same run, with each program's peak memory.
#   bench/download.sh [BUILD_DIR] [SIZE_MIB]
# FTP from pyftpdlib in active mode; HTTP and HTTPS from nginx.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath "${1:-build}")
size_mib=${2:-1024}
driver="$build/bench/download_bench"
[ -x "$driver" ] || { echo "build the download_bench target first ($driver)"; exit 1; }
# The whole download path of the program (dispatch, log, progress texts, completion check),
# on the default settings: it runs without the user's settings file (XDG_CONFIG_HOME below).
fetch="$build/tools/vakdune-fetch"
[ -x "$fetch" ] || { echo "build the vakdune-fetch target first ($fetch)"; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root"
# A sparse file: the server reads zeros without touching the disk, so the time is the
# transfer's and the client's writing.
truncate -s "${size_mib}M" "$work/root/big.bin"
expected=$((size_mib * 1024 * 1024))

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() { # port: bounded wait until something accepts there
  for _ in $(seq 1 200); do
    if /usr/bin/python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$1),1)" 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  echo "no server on port $1"; exit 1
}

# The timing pieces: measure_once, keep_if_best, fastest_of, ratio, mib.
source bench/measure.sh

# The machine is shared, so each peer runs RUNS times, interleaved with the others, and
# its best wall time counts; the peak memory of any run counts, not only of the fastest.
runs=${RUNS:-3}
declare -A peak=()
measure() { # name output-file command...
  local name=$1 out=$2; shift 2
  rm -f "$out"
  local line got
  line=$(measure_once "$@")
  got=$(stat -c %s "$out" 2>/dev/null || echo none)
  [ "$got" = "$expected" ] || { echo "$name: $got bytes of $expected from: $*"; cat "$work/err"; exit 1; }
  rm -f "$out"
  keep_if_best "$name" "$line"
  local mem
  read -r _ _ mem <<<"$line"
  if [ -z "${peak[$name]:-}" ] || less_than "${peak[$name]}" "$mem"; then peak[$name]=$mem; fi
}
forget_protocol() { forget_runs; peak=(); }

ours=" vakdune fetch " # our programs; every other name is a peer
report() { # title, then the names
  local title=$1; shift
  local peers=() name
  for name in "$@"; do [[ "$ours" == *" $name "* ]] || peers+=("$name"); done
  local fastest
  fastest=$(fastest_of "${peers[@]}")
  echo "== $title (${size_mib} MiB, best of $runs)"
  for name in "$@"; do
    printf '  %-10s %7s s wall  %6s s cpu  %7s MiB peak   %6s of the fastest peer\n' \
      "$name" "${wall[$name]}" "${cpu[$name]}" "$(mib "${peak[$name]}")" \
      "$(ratio "${wall[$name]}" "$fastest")"
  done
}

# FTP, active mode.
ftp_port=$(free_port)
/usr/bin/python3 "$root/tests/servers/ftp_pyftpdlib_server.py" "$ftp_port" "$work/root" bench benchpw \
  >"$work/ftpd.log" 2>&1 &
pids+=($!)
wait_port "$ftp_port"
ftp_url="ftp://bench:benchpw@127.0.0.1:$ftp_port/big.bin"
for _ in $(seq 1 "$runs"); do
  measure vakdune "$work/out" "$driver" ftp 127.0.0.1 "$ftp_port" bench benchpw big.bin "$work/out"
  # In the work folder, where it also writes its activity log.
  measure fetch "$work/out" env -C "$work" XDG_CONFIG_HOME="$work/config" "$fetch" "$ftp_url" out
  measure curl "$work/out" curl -s --ftp-port 127.0.0.1 -o "$work/out" "$ftp_url"
  measure wget "$work/out" wget -q --no-passive-ftp -O "$work/out" "$ftp_url"
done
report "FTP from pyftpdlib, active mode" vakdune fetch curl wget

# HTTP from nginx, unprivileged, in the foreground, everything in the work folder.
http_port=$(free_port)
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/nginx/client_body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$http_port;
    root $work/root;
  }
}
CONF
# Starts nginx in the foreground with the configuration in the folder, which also takes
# its logs, and waits until it accepts on the port.
start_nginx() { # folder, port
  /usr/sbin/nginx -p "$1" -c "$1/nginx.conf" -e "$1/error.log" >"$1/out" 2>&1 &
  pids+=($!)
  wait_port "$2"
}
start_nginx "$work/nginx" "$http_port"
http_url="http://127.0.0.1:$http_port/big.bin"
forget_protocol
for _ in $(seq 1 "$runs"); do
  measure vakdune "$work/out" "$driver" http "$http_url" "$work/out"
  measure fetch "$work/out" env -C "$work" XDG_CONFIG_HOME="$work/config" "$fetch" "$http_url" out
  measure curl "$work/out" curl -s -o "$work/out" "$http_url"
  measure wget "$work/out" wget -q -O "$work/out" "$http_url"
done
report "HTTP from nginx" vakdune fetch curl wget

# HTTPS from nginx, with a CA and a certificate for 127.0.0.1 made for the run; every
# client trusts that CA for this run alone.
mkdir -p "$work/tls"
(
  cd "$work/tls"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=bench CA" -keyout ca.key -out ca.pem \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=127.0.0.1" \
    -keyout server.key -out server.csr
  printf 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' >server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile server.ext -out server.pem
) >"$work/tls/openssl.log" 2>&1
https_port=$(free_port)
mkdir -p "$work/nginx-tls"
sed -e "s|$work/nginx/|$work/nginx-tls/|g" \
  -e "s|listen 127.0.0.1:$http_port;|listen 127.0.0.1:$https_port ssl; ssl_certificate $work/tls/server.pem; ssl_certificate_key $work/tls/server.key;|" \
  "$work/nginx/nginx.conf" >"$work/nginx-tls/nginx.conf"
start_nginx "$work/nginx-tls" "$https_port"
https_url="https://127.0.0.1:$https_port/big.bin"
forget_protocol
for _ in $(seq 1 "$runs"); do
  measure fetch "$work/out" env -C "$work" XDG_CONFIG_HOME="$work/config" "$fetch" --ca-file "$work/tls/ca.pem" "$https_url" out
  measure curl "$work/out" curl -s --cacert "$work/tls/ca.pem" -o "$work/out" "$https_url"
  measure wget "$work/out" wget -q --ca-certificate="$work/tls/ca.pem" -O "$work/out" "$https_url"
done
report "HTTPS from nginx" fetch curl wget
