#!/usr/bin/env bash
# Unattended upload against curl's command line, on one local FTP server in
# one run: wall time for a 1 KiB and a 1 GiB file, peak memory for 1 GiB;
# then 1 GiB over FTPS (AUTH TLS, PROT P) against curl --ssl-reqd, both
# trusting the server's self-signed certificate by its pinned key.
#   bench/upload.sh [runs-small] [runs-large]
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
small_runs=${1:-15}
large_runs=${2:-3}
tobra="$top/build/src/tobra"
[ -x "$tobra" ] || bash scripts/build.sh >/dev/null
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

. scripts/lib-ftpserver.sh
# In memory when there is room, so the disk's write-back does not decide
# the 1 GiB figures.
base=/tmp
[ -w /dev/shm ] && [ "$(df -k --output=avail /dev/shm | tail -n 1)" -gt $((3 * 1024 * 1024)) ] && base=/dev/shm
make_work_dir tobra-bench "$base"
mkdir -p "$work/ini" "$work/files"
start_local_ftp_server "$work/ftp"
printf '[PREFERENCES]\r\nURL=127.0.0.1:%s\r\n' "$port" >"$work/ini/CHAT.INI"
plain_port=$port

head -c 1024 /dev/urandom >"$work/files/small.bin"
head -c $((1024 * 1024 * 1024)) /dev/zero >"$work/files/large.bin"

# Prints "seconds max_rss_kib" of one command (GNU time's own clock has
# only 10 ms steps, too coarse for a small file).
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f '%M' -o "$work/time.out" "$@" >/dev/null 2>"$work/cmd.err" || {
    echo "command failed: $*" >&2; cat "$work/cmd.err" >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(awk -v s="$start" -v e="$end" 'BEGIN{printf "%.4f", (e-s)/1e9}') $(cat "$work/time.out")"
}
ini="$work/ini"
root="$work/ftp"
curl_tls=()
run_tobra() {
  TOBRA_WINDIR="$ini" TOBRA_SYSDIR="$ini" XDG_STATE_HOME="$work/state" TOBRA_CONSOLE=1 measure "$tobra" T1 "$1"
  rm -f "$root/uploads/T1/"*
}
run_curl() {
  measure curl -s -S "${curl_tls[@]}" --ftp-create-dirs -T "$1" "ftp://ftpuser:vintor@127.0.0.1:$port/uploads/CURL/"
  rm -f "$root/uploads/CURL/"*
}

bench() {  # name file runs
  local name=$1 file=$2 runs=$3 t c
  : >"$work/t.txt"; : >"$work/c.txt"; : >"$work/tm.txt"; : >"$work/cm.txt"
  for _ in $(seq 1 "$runs"); do
    read -r t tm < <(run_tobra "$file"); echo "$t" >>"$work/t.txt"; echo "$tm" >>"$work/tm.txt"
    read -r c cm < <(run_curl "$file"); echo "$c" >>"$work/c.txt"; echo "$cm" >>"$work/cm.txt"
  done
  t=$(median <"$work/t.txt"); c=$(median <"$work/c.txt")
  printf '%-6s tobra %8.4f s  curl %8.4f s  ratio %5.2f  peak RSS tobra %6.1f MiB  curl %6.1f MiB  (median of %d)\n' \
    "$name" "$t" "$c" "$(awk -v a="$t" -v b="$c" 'BEGIN{print (b>0)?a/b:0}')" \
    "$(sort -n "$work/tm.txt" | tail -n 1 | awk '{print $1/1024}')" \
    "$(sort -n "$work/cm.txt" | tail -n 1 | awk '{print $1/1024}')" "$runs"
}

echo "Local server 127.0.0.1:$port; tobra $("$tobra" --version)"
bench "1 KiB" "$work/files/small.bin" "$small_runs"
bench "1 GiB" "$work/files/large.bin" "$large_runs"

# FTPS: a second server that requires TLS, with a certificate made here.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
pin="sha256//$(openssl x509 -in "$work/cert.pem" -pubkey -noout | openssl pkey -pubin -outform der |
  openssl dgst -sha256 -binary | base64)"
tls_pid=$server_pid
server_pid=""
start_local_ftp_server "$work/ftps" --certfile "$work/cert.pem" --keyfile "$work/key.pem" --tls-required
kill "$tls_pid" 2>/dev/null || true
ini="$work/ini-tls"
root="$work/ftps"
mkdir -p "$ini"
printf '[PREFERENCES]\r\nURL=127.0.0.1:%s\r\nTLS=required\r\nCERT=%s\r\n' "$port" "$pin" >"$ini/CHAT.INI"
curl_tls=(--ssl-reqd -k --pinnedpubkey "$pin")
bench "FTPS 1 GiB" "$work/files/large.bin" "$large_runs"
