#!/usr/bin/env bash
# The unattended upload against curl's and lftp's command lines, on one local
# FTP server in one run, runs interleaved: wall time, CPU time and peak memory
# for a 1 KiB and a 1 GiB file, then 1 GiB over FTPS (AUTH TLS, PROT P)
# against curl --ssl-reqd and lftp with ftp:ssl-force, every client trusting
# the server's self-signed certificate (tobra and curl by its pinned key).
#   bench/upload.sh [runs-small] [runs-large] [server]
# server: vsftpd (docs/server/vsftpd.conf; needs root), pyftpdlib (the test
# server), or both (the default: vsftpd when root, then pyftpdlib).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
small_runs=${1:-15}
large_runs=${2:-3}
servers=${3:-both}
tobra="$top/build/src/tobra"
[ -x "$tobra" ] || bash scripts/build.sh >/dev/null

. scripts/lib-ftpserver.sh
. scripts/lib-vsftpd.sh
. bench/lib-bench.sh
servers=$(bench_servers "$servers")
# In memory when there is room, so the disk's write-back does not decide
# the 1 GiB figures.
base=/tmp
[ -w /dev/shm ] && [ "$(df -k --output=avail /dev/shm | tail -n 1)" -gt $((3 * 1024 * 1024)) ] && base=/dev/shm
make_work_dir tobra-bench "$base"
mkdir -p "$work/files"
head -c 1024 /dev/urandom >"$work/files/small.bin"
head -c $((1024 * 1024 * 1024)) /dev/zero >"$work/files/large.bin"

# Appends "seconds cpu_seconds max_rss_kib" of one command to FILE.
measure() {
  local out=$1
  shift
  run_measured "$@" >>"$out" 2>"$work/cmd.err" || {
    echo "command failed: $*" >&2; cat "$work/cmd.err" >&2; exit 1; }
}

tls=0
run_tobra() {
  TOBRA_WINDIR="$work/ini" TOBRA_SYSDIR="$work/ini" XDG_STATE_HOME="$work/state" TOBRA_CONSOLE=1 \
    measure "$work/tobra.txt" "$tobra" T1 "$1"
  cmp -s "$1" "$root/uploads/T1/$(basename "${1^^}")" || { echo "tobra: the server's copy differs" >&2; exit 1; }
  rm -f "$root/uploads/T1/"*
}
run_curl() {
  local opts=()
  [ "$tls" = 1 ] && opts=(--ssl-reqd -k --pinnedpubkey "$pin")
  measure "$work/curl.txt" curl -s -S "${opts[@]}" --ftp-create-dirs -T "$1" \
    "ftp://ftpuser:vintor@127.0.0.1:$port/uploads/CURL/"
  rm -f "$root/uploads/CURL/"*
}
run_lftp() {
  local ssl="set ftp:ssl-allow no"
  [ "$tls" = 1 ] && ssl="set ftp:ssl-force true; set ftp:ssl-protect-data true; set ssl:verify-certificate no"
  measure "$work/lftp.txt" lftp -u ftpuser,vintor -p "$port" \
    -e "$ssl; set cmd:fail-exit true; mkdir -fp uploads/LFTP; put -O uploads/LFTP $1; quit" 127.0.0.1
  rm -f "$root/uploads/LFTP/"*
}

col() { awk -v c="$1" '{print $c}' "$2" | median; }
peak() { awk '{print $3}' "$1" | sort -n | tail -n 1 | awk '{printf "%.1f", $1/1024}'; }

bench() {  # name file runs
  local name=$1 file=$2 runs=$3 c
  : >"$work/tobra.txt"; : >"$work/curl.txt"; : >"$work/lftp.txt"
  for _ in $(seq 1 "$runs"); do
    run_tobra "$file"; run_curl "$file"; run_lftp "$file"
  done
  local tw cw lw tc cc lc best
  tw=$(col 1 "$work/tobra.txt"); cw=$(col 1 "$work/curl.txt"); lw=$(col 1 "$work/lftp.txt")
  tc=$(col 2 "$work/tobra.txt"); cc=$(col 2 "$work/curl.txt"); lc=$(col 2 "$work/lftp.txt")
  best=$(printf '%s\n%s\n' "$cw" "$lw" | sort -g | head -n 1)
  printf '%-10s %-9s wall: tobra %8.4f  curl %8.4f  lftp %8.4f s   tobra/curl %5.2f  tobra/lftp %5.2f  tobra/faster %5.2f\n' \
    "$name" "$server" "$tw" "$cw" "$lw" \
    "$(awk -v a="$tw" -v b="$cw" 'BEGIN{print a/b}')" "$(awk -v a="$tw" -v b="$lw" 'BEGIN{print a/b}')" \
    "$(awk -v a="$tw" -v b="$best" 'BEGIN{print a/b}')"
  printf '%-10s %-9s cpu:  tobra %8.4f  curl %8.4f  lftp %8.4f s   tobra/curl %5.2f   peak RSS MiB: tobra %s curl %s lftp %s  (median of %d)\n' \
    "$name" "$server" "$tc" "$cc" "$lc" "$(awk -v a="$tc" -v b="$cc" 'BEGIN{print (b>0)?a/b:0}')" \
    "$(peak "$work/tobra.txt")" "$(peak "$work/curl.txt")" "$(peak "$work/lftp.txt")" "$runs"
}

start_server() {  # server folder [tls]
  if [ "$server" = vsftpd ]; then
    start_local_vsftpd "$work/$1" "${2:-}"
  else
    stop_local_ftp_server
    if [ -n "${2:-}" ]; then
      openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost \
        -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
      pin="sha256//$(openssl x509 -in "$work/cert.pem" -pubkey -noout | openssl pkey -pubin -outform der |
        openssl dgst -sha256 -binary | base64)"
      start_local_ftp_server "$work/$1" --certfile "$work/cert.pem" --keyfile "$work/key.pem" --tls-required
    else
      start_local_ftp_server "$work/$1"
    fi
    mkdir -p "$work/$1/uploads"
  fi
  root="$work/$1"
  mkdir -p "$work/ini"
  if [ -n "${2:-}" ]; then
    printf '[PREFERENCES]\r\nURL=127.0.0.1:%s\r\nTLS=required\r\nCERT=%s\r\n' "$port" "$pin" >"$work/ini/CHAT.INI"
  else
    # Like curl's and lftp's plain runs: no AUTH TLS first.
    printf '[PREFERENCES]\r\nURL=127.0.0.1:%s\r\nTLS=off\r\n' "$port" >"$work/ini/CHAT.INI"
  fi
}

echo "tobra $("$tobra" --version); $(curl --version | head -n 1 | cut -d' ' -f1-2); $(lftp --version | head -n 1 | cut -d'|' -f2)"
for server in $servers; do
  tls=0
  start_server "ftp-$server"
  bench "1 KiB" "$work/files/small.bin" "$small_runs"
  bench "1 GiB" "$work/files/large.bin" "$large_runs"
  tls=1
  start_server "ftps-$server" tls
  bench "FTPS 1 GiB" "$work/files/large.bin" "$large_runs"
  stop_local_vsftpd
  stop_local_ftp_server
done
