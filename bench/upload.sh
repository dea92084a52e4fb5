#!/usr/bin/env bash
# Unattended upload against curl's command line, on one local FTP server in
# one run: wall time for a 1 KiB and a 1 GiB file, peak memory for 1 GiB.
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
run_tobra() {
  TOBRA_WINDIR="$work/ini" TOBRA_SYSDIR="$work/ini" TOBRA_CONSOLE=1 measure "$tobra" T1 "$1"
  rm -f "$work/ftp/uploads/T1/"*
}
run_curl() {
  measure curl -s -S --ftp-create-dirs -T "$1" "ftp://ftpuser:vintor@127.0.0.1:$port/uploads/CURL/"
  rm -f "$work/ftp/uploads/CURL/"*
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
