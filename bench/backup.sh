#!/usr/bin/env bash
# A product backup run (frmQof, 200 files of 64 KiB) against curl's command
# line uploading the same 200 files in one invocation, on one local FTP
# server in one run; also the logins the server saw for each backup run.
#   bench/backup.sh [runs]            (default 5; medians are printed)
# The build folder is $TOBRA_BUILD_DIR, else build/.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
runs=${1:-5}
files=200
size=65536
build=${TOBRA_BUILD_DIR:-$top/build}
driver="$build/bench/tools/backup_bench"
if [ ! -x "$driver" ]; then
  [ -d "$build" ] || bash scripts/build.sh >/dev/null
  cmake --build "$build" --target backup_bench >/dev/null
fi
command -v curl >/dev/null || { echo "needs curl" >&2; exit 1; }

. scripts/lib-ftpserver.sh
make_work_dir tobra-backup-bench
mkdir -p "$work/ftp/uploads" "$work/ini" "$work/data"
start_local_ftp_server "$work/ftp" --login-log "$work/logins.log"

printf '[company name]\r\ncompany=Bench Co.\r\n[directories]\r\ndatadir=%s\r\n' "$work/data" >"$work/ini/qof.ini"
{
  printf '[QofFILES]\r\n'
  for i in $(seq 1 "$files"); do
    name=$(printf 'db%03d.dat' "$i")
    head -c "$size" /dev/urandom >"$work/data/$name"
    printf 'FILE%d=%s\r\n' "$i" "$name"
  done
} >"$work/ini/get.INI"
glob=$(cd "$work/data" && ls | paste -sd, -)

now() { date +%s.%N; }
: >"$work/backup.txt"; : >"$work/wall.txt"; : >"$work/curl.txt"; : >"$work/logins.txt"

for _ in $(seq 1 "$runs"); do
  rm -rf "$work/ftp/uploads/QOFBenchCo" "$work/ftp/uploads/CURLBENCH"
  : >"$work/logins.log"
  start=$(now)
  out=$(TOBRA_WINDIR="$work/ini" TOBRA_SYSDIR="$work/ini" TOBRA_MAKER_HOST="127.0.0.1:$port" "$driver" 2>"$work/driver.err") || {
    echo "backup run failed: $out" >&2; cat "$work/driver.err" >&2; exit 1; }
  end=$(now)
  # open_ms N run_ms N listed N sent N ...
  read -r _ open_ms _ run_ms _ listed _ sent _ <<<"$out"
  [ "$sent" = "$files" ] || { echo "backup sent $sent of $listed files" >&2; exit 1; }
  awk -v o="$open_ms" -v r="$run_ms" 'BEGIN{printf "%.3f\n", (o + r) / 1000}' >>"$work/backup.txt"
  awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f\n", b - a}' >>"$work/wall.txt"
  wc -l <"$work/logins.log" >>"$work/logins.txt"

  start=$(now)
  (cd "$work/data" && curl -s -S --ftp-create-dirs -T "{$glob}" \
    "ftp://ftpuser:vintor@127.0.0.1:$port/uploads/CURLBENCH/")
  end=$(now)
  awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f\n", b - a}' >>"$work/curl.txt"
  n=$(ls "$work/ftp/uploads/CURLBENCH" | wc -l)
  [ "$n" = "$files" ] || { echo "curl sent $n of $files files" >&2; exit 1; }
done

b=$(median <"$work/backup.txt"); w=$(median <"$work/wall.txt"); c=$(median <"$work/curl.txt")
echo "Local server 127.0.0.1:$port; $files files of $size bytes; median of $runs runs"
printf 'backup run (open + Ok)  %7.3f s   whole process %7.3f s\n' "$b" "$w"
printf 'curl, one invocation    %7.3f s\n' "$c"
printf 'ratio backup/curl       %7.2f     whole process/curl %5.2f\n' \
  "$(awk -v a="$b" -v c="$c" 'BEGIN{print a/c}')" "$(awk -v a="$w" -v c="$c" 'BEGIN{print a/c}')"
echo "logins the server saw per backup run: $(sort -u "$work/logins.txt" | paste -sd' ' -)"
