#!/usr/bin/env bash
# The technician pick on a server folder of 10,000 files against curl's and
# lftp's command lines listing the same folder, on one local FTP server in
# one run.
# Tobra's time runs from the pick to a filled remote grid (MSFDir); "cold"
# includes the login, as curl's does, "warm" is a pick while connected, as
# after the window's start-up. The longest stall says how long the window
# could not repaint during the pick.
#   bench/listing.sh [runs] [files] [server] [build-dir]
# defaults: 5 10000 both build; server: vsftpd (docs/server/vsftpd.conf;
# needs root), pyftpdlib (the test server), or both (vsftpd when root, then
# pyftpdlib).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
files=${2:-10000}
servers=${3:-both}
build=${4:-build}
. bench/lib-bench.sh
driver=$(bench_driver "$build" bench_listing)

top=$(pwd)
. scripts/lib-ftpserver.sh
. scripts/lib-vsftpd.sh
servers=$(bench_servers "$servers")
make_work_dir tobra-bench-listing

mkdir -p "$work/files"
/usr/bin/python3 - "$work/files" "$files" <<'PY'
import os, sys
folder, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    with open(os.path.join(folder, "FILE%05d.ZIP" % i), "wb") as f:
        f.write(b"x" * (i % 97 + 1))
PY

for server in $servers; do
  root="$work/ftp-$server"
  mkdir -p "$root/uploads"
  cp -r "$work/files" "$root/uploads/T1"
  if [ "$server" = vsftpd ]; then
    start_local_vsftpd "$root"
  else
    start_local_ftp_server "$root"
  fi
  url="ftp://ftpuser:vintor@127.0.0.1:$port/uploads/T1/"
  curl_ms=()
  for _ in $(seq 1 "$runs"); do
    start=$(date +%s%N)
    lines=$(curl -s "$url" | wc -l)
    end=$(date +%s%N)
    curl_ms+=("$(( (end - start) / 1000000 ))")
  done
  [ "$lines" -eq "$files" ] || { echo "curl listed $lines entries, expected $files" >&2; exit 1; }
  curl_med=$(printf '%s\n' "${curl_ms[@]}" | median)
  lftp_ms=()
  for _ in $(seq 1 "$runs"); do
    start=$(date +%s%N)
    lines=$(lftp -u ftpuser,vintor -p "$port" -e "set ftp:ssl-allow no; set cmd:fail-exit true; ls uploads/T1; quit" 127.0.0.1 | wc -l)
    end=$(date +%s%N)
    lftp_ms+=("$(( (end - start) / 1000000 ))")
  done
  [ "$lines" -eq "$files" ] || { echo "lftp listed $lines entries, expected $files" >&2; exit 1; }
  lftp_med=$(printf '%s\n' "${lftp_ms[@]}" | median)

  echo "$server: folder of $files files; $runs runs each; server 127.0.0.1:$port"
  echo "curl -s $url   median ${curl_med} ms (runs: ${curl_ms[*]})"
  echo "lftp ls uploads/T1   median ${lftp_med} ms (runs: ${lftp_ms[*]})"
  summary=$(QT_QPA_PLATFORM=offscreen "$driver" "127.0.0.1:$port" T1 "$runs" 2>"$work/driver.err" | tail -n 1) || {
    cat "$work/driver.err" >&2; exit 1; }
  cold=$(sed -n 's/.*cold_ms=\([0-9.]*\).*/\1/p' <<<"$summary")
  warm=$(sed -n 's/.*warm_ms=\([0-9.]*\).*/\1/p' <<<"$summary")
  stall=$(sed -n 's/.*stall_ms=\([0-9.]*\).*/\1/p' <<<"$summary")
  rows=$(sed -n 's/.*rows=\([0-9]*\).*/\1/p' <<<"$summary")
  [ "$rows" = "$files" ] || { echo "the grid shows $rows rows, expected $files" >&2; exit 1; }
  echo "tobra pick, cold (connects first)   median ${cold} ms"
  echo "tobra pick, warm (connected)        median ${warm} ms"
  echo "longest stall of the window during a pick: ${stall} ms (aim: at most 30)"
  awk -v c="$cold" -v w="$warm" -v k="$curl_med" -v l="$lftp_med" \
    'BEGIN { printf "ratio to curl: cold %.2f, warm %.2f (aim: at most 1.00); to lftp: cold %.2f\n", c / k, w / k, c / l }'
  stop_local_vsftpd
  stop_local_ftp_server
done
