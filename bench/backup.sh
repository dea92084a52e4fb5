#!/usr/bin/env bash
# A product backup run (frmQof, 200 files of 64 KiB) against curl's command
# line uploading the same 200 files in one invocation and lftp's mput, on one
# local FTP server in one run, runs interleaved; also the logins the server
# saw for each backup run.
#   bench/backup.sh [runs] [server]   (default 5; medians are printed)
# server: vsftpd (docs/server/vsftpd.conf; needs root), pyftpdlib (the test
# server), or both (the default: vsftpd when root, then pyftpdlib).
# The build folder is $TOBRA_BUILD_DIR, else build/.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
runs=${1:-5}
servers=${2:-both}
files=200
size=65536
build=${TOBRA_BUILD_DIR:-$top/build}
. bench/lib-bench.sh
driver=$(bench_driver "$build" backup_bench)

. scripts/lib-ftpserver.sh
. scripts/lib-vsftpd.sh
servers=$(bench_servers "$servers")
make_work_dir tobra-backup-bench
mkdir -p "$work/ini" "$work/data"

make_backup_product "$work/ini" "$work/data" "$files" "$size"
# Like curl's and lftp's runs: plain FTP, no AUTH TLS first.
printf '[PREFERENCES]\r\nTLS=off\r\n' >"$work/ini/CHAT.INI"
glob=$(cd "$work/data" && ls | paste -sd, -)

now() { date +%s.%N; }
logins() {
  if [ "$server" = vsftpd ]; then
    grep -c 'OK LOGIN' "$work/vsftpd.log" 2>/dev/null || true
  else
    wc -l <"$work/logins.log"
  fi
}

for server in $servers; do
  root="$work/ftp-$server"
  if [ "$server" = vsftpd ]; then
    start_local_vsftpd "$root"
  else
    : >"$work/logins.log"
    start_local_ftp_server "$root" --login-log "$work/logins.log"
    mkdir -p "$root/uploads"
  fi
  : >"$work/backup.txt"; : >"$work/wall.txt"; : >"$work/curl.txt"; : >"$work/lftp.txt"; : >"$work/logins.txt"
  for _ in $(seq 1 "$runs"); do
    rm -rf "$root/uploads/QOFBenchCo" "$root/uploads/CURLBENCH" "$root/uploads/LFTPBENCH"
    before=$(logins)
    start=$(now)
    out=$(TOBRA_WINDIR="$work/ini" TOBRA_SYSDIR="$work/ini" XDG_STATE_HOME="$work/state" \
      TOBRA_MAKER_HOST="127.0.0.1:$port" "$driver" 2>"$work/driver.err") || {
      echo "backup run failed: $out" >&2; cat "$work/driver.err" >&2; exit 1; }
    end=$(now)
    # open_ms N run_ms N listed N sent N ...
    read -r _ open_ms _ run_ms _ listed _ sent _ <<<"$out"
    [ "$sent" = "$files" ] || { echo "backup sent $sent of $listed files" >&2; exit 1; }
    awk -v o="$open_ms" -v r="$run_ms" 'BEGIN{printf "%.3f\n", (o + r) / 1000}' >>"$work/backup.txt"
    awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f\n", b - a}' >>"$work/wall.txt"
    echo $(($(logins) - before)) >>"$work/logins.txt"

    start=$(now)
    (cd "$work/data" && curl -s -S --ftp-create-dirs -T "{$glob}" \
      "ftp://ftpuser:vintor@127.0.0.1:$port/uploads/CURLBENCH/")
    end=$(now)
    awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f\n", b - a}' >>"$work/curl.txt"
    n=$(ls "$root/uploads/CURLBENCH" | wc -l)
    [ "$n" = "$files" ] || { echo "curl sent $n of $files files" >&2; exit 1; }

    start=$(now)
    (cd "$work/data" && lftp -u ftpuser,vintor -p "$port" \
      -e "set ftp:ssl-allow no; set cmd:fail-exit true; mkdir -p uploads/LFTPBENCH; mput -O uploads/LFTPBENCH *; quit" \
      127.0.0.1 >/dev/null)
    end=$(now)
    awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f\n", b - a}' >>"$work/lftp.txt"
    n=$(ls "$root/uploads/LFTPBENCH" | wc -l)
    [ "$n" = "$files" ] || { echo "lftp sent $n of $files files" >&2; exit 1; }
  done
  stop_local_vsftpd
  stop_local_ftp_server

  b=$(median <"$work/backup.txt"); w=$(median <"$work/wall.txt")
  c=$(median <"$work/curl.txt"); l=$(median <"$work/lftp.txt")
  echo "$server on 127.0.0.1; $files files of $size bytes; median of $runs runs"
  printf '  backup run (open + Ok)  %7.3f s   whole process %7.3f s\n' "$b" "$w"
  printf '  curl, one invocation    %7.3f s   lftp mput %7.3f s\n' "$c" "$l"
  printf '  ratio backup/curl       %7.2f     whole process/curl %5.2f   backup/lftp %5.2f\n' \
    "$(awk -v a="$b" -v c="$c" 'BEGIN{print a/c}')" "$(awk -v a="$w" -v c="$c" 'BEGIN{print a/c}')" \
    "$(awk -v a="$b" -v c="$l" 'BEGIN{print a/c}')"
  echo "  logins the server saw per backup run: $(sort -u "$work/logins.txt" | paste -sd' ' -)"
done
