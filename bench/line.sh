#!/usr/bin/env bash
# Tobra, curl and lftp over a customer's line: a proxy of the project's own
# (bench/tools/lineproxy.py) between the clients and a local vsftpd adds a
# one-way delay in each direction to the control and data connections and
# limits the upload rate to 20 Mbit/s, shared by every connection. Plain FTP
# only: the proxy sends the data connections through itself by rewriting the
# server's EPSV and PASV replies, which it cannot read under TLS. This
# machine's kernel has no netem, so the line is modelled in user space (see
# the proxy's header for what it models and what not).
#
# Cases, runs interleaved (tobra, curl, lftp), medians printed:
#   1 KiB    the unattended upload of one 1 KiB file at 40 ms round trip,
#            against curl -T and lftp's put;
#   backup   a product backup of 30 files of 256 KiB (frmQof, the backup
#            driver of bench/tools) at 40 ms, against one curl -T "{a,b,...}"
#            invocation and lftp's mput;
#   backup100  the same at 100 ms;
#   64 MiB   the unattended upload of one 64 MiB file at 40 ms.
# For each: tobra's median, curl's, lftp's, tobra against the faster of the
# two and against the line rate (the bytes at 20 Mbit/s), and the commands
# per file the proxy counted (and the logins of tobra's backup run).
#
#   sudo bench/line.sh [runs] [runs-64MiB] [cases]
# runs: of every case but 64 MiB (default 3); runs-64MiB: default 1 (each
# takes about 27 s per client); cases: a comma list of 1k, backup,
# backup100, 64m (default all). Needs root (vsftpd). A run of the defaults
# takes 6 to 8 minutes. The build folder is $TOBRA_BUILD_DIR, else build/.
# LINE_QUEUE=fair gives the line fair queueing instead of one queue in
# arrival order (the default, a modem's buffer: a command of one connection
# waits behind the data others handed over before it); LINE_SESSIONS sets
# CHAT.INI SESSIONS for tobra's backup (default: none, so 3).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
runs=${1:-3}
big_runs=${2:-1}
cases=${3:-1k,backup,backup100,64m}
build=${TOBRA_BUILD_DIR:-$top/build}
files=30
size=262144
rate_kbit=20000
. bench/lib-bench.sh
driver=$(bench_driver "$build" backup_bench)
tobra="$build/src/tobra"
[ -x "$tobra" ] || cmake --build "$build" --target tobra -j2 >/dev/null

. scripts/lib-ftpserver.sh
. scripts/lib-vsftpd.sh
bench_servers vsftpd >/dev/null
make_work_dir tobra-line-bench
proxy_pid=""
stop_proxy() {
  if [ -n "$proxy_pid" ]; then
    kill "$proxy_pid" 2>/dev/null || true
    wait "$proxy_pid" 2>/dev/null || true
    proxy_pid=""
  fi
}
trap 'stop_proxy; _tobra_cleanup' EXIT

mkdir -p "$work/ini" "$work/files"
make_backup_product "$work/ini" "$work/data" "$files" "$size"
glob=$(cd "$work/data" && ls | paste -sd, -)
head -c 1024 /dev/urandom >"$work/files/small.bin"
head -c $((64 * 1024 * 1024)) /dev/urandom >"$work/files/big.bin"

start_local_vsftpd "$work/ftp"
root="$work/ftp"
server_port=$port

# start_proxy RTT_MS: the proxy in front of vsftpd; sets $pport. Bounded to
# half an hour.
start_proxy() {
  stop_proxy
  : >"$work/proxy.out"
  /usr/bin/python3 bench/tools/lineproxy.py --upstream-port "$server_port" --delay-ms "$(($1 / 2))" \
    --up-kbit "$rate_kbit" --queue "${LINE_QUEUE:-fifo}" --log "$work/commands.log" --max-seconds 1800 \
    >"$work/proxy.out" 2>"$work/proxy.err" &
  proxy_pid=$!
  pport=""
  for _ in $(seq 1 100); do
    pport=$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$work/proxy.out" | head -n 1)
    [ -n "$pport" ] && break
    sleep 0.1
  done
  [ -n "$pport" ] || { echo "the line proxy did not start:" >&2; cat "$work/proxy.err" >&2; exit 1; }
  # Like curl's and lftp's runs: plain FTP, no AUTH TLS first.
  printf '[PREFERENCES]\r\nURL=127.0.0.1:%s\r\nTLS=off\r\n' "$pport" >"$work/ini/CHAT.INI"
  [ -z "${LINE_SESSIONS:-}" ] || printf 'SESSIONS=%s\r\n' "$LINE_SESSIONS" >>"$work/ini/CHAT.INI"
}

touch "$work/commands.log"
now() { date +%s.%N; }
commands() { wc -l <"$work/commands.log"; }
logins() { grep -c ' USER$' "$work/commands.log" || true; }
ftpurl() { echo "ftp://ftpuser:vintor@127.0.0.1:$pport/uploads/$1/"; }

# timed NAME COMMAND...: runs it, appending "seconds commands" to NAME.txt.
timed() {
  local name=$1 start end c0
  shift
  c0=$(commands)
  start=$(now)
  "$@" >"$work/cmd.out" 2>"$work/cmd.err" || {
    echo "$name failed: $*" >&2; cat "$work/cmd.out" "$work/cmd.err" >&2; exit 1; }
  end=$(now)
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN{printf "%.3f", b - a}') $(($(commands) - c0))" >>"$work/$name.txt"
}

tobra_upload() {
  env TOBRA_WINDIR="$work/ini" TOBRA_SYSDIR="$work/ini" XDG_STATE_HOME="$work/state" TOBRA_CONSOLE=1 \
    "$tobra" T1 "$1"
}
curl_upload() { curl -s -S --ftp-create-dirs -T "$1" "$(ftpurl CURL)"; }
lftp_upload() {
  lftp -u ftpuser,vintor -p "$pport" \
    -e "set ftp:ssl-allow no; set cmd:fail-exit true; mkdir -fp uploads/LFTP; put -O uploads/LFTP $1; quit" 127.0.0.1
}
tobra_backup() {
  local l0 out
  l0=$(logins)
  out=$(TOBRA_WINDIR="$work/ini" TOBRA_SYSDIR="$work/ini" XDG_STATE_HOME="$work/state" \
    TOBRA_MAKER_HOST="127.0.0.1:$pport" "$driver") || { echo "$out"; return 1; }
  # open_ms N run_ms N listed N sent N ...
  read -r _ open_ms _ run_ms _ listed _ sent _ <<<"$out"
  [ "$sent" = "$files" ] || { echo "backup sent $sent of $listed files"; return 1; }
  awk -v o="$open_ms" -v r="$run_ms" 'BEGIN{printf "%.3f\n", (o + r) / 1000}' >>"$work/tobra-run.txt"
  echo $(($(logins) - l0)) >>"$work/tobra-logins.txt"
}
curl_backup() { (cd "$work/data" && curl -s -S --ftp-create-dirs -T "{$glob}" "$(ftpurl CURLBENCH)"); }
lftp_backup() {
  (cd "$work/data" && lftp -u ftpuser,vintor -p "$pport" \
    -e "set ftp:ssl-allow no; set cmd:fail-exit true; mkdir -p uploads/LFTPBENCH; mput -O uploads/LFTPBENCH *; quit" \
    127.0.0.1)
}
check_count() {  # folder expected
  local n
  n=$(find "$root/uploads/$1" -maxdepth 1 -type f ! -name '*.tobra-part' 2>/dev/null | wc -l)
  [ "$n" = "$2" ] || { echo "$1 holds $n files, not $2" >&2; exit 1; }
}

col() { awk -v c="$1" '{print $c}' "$2" | median; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a / b}'; }

report() {  # label nfiles bytes runs
  local label=$1 nfiles=$2 bytes=$3 n=$4 t c l best line
  t=$(col 1 "$work/tobra.txt"); c=$(col 1 "$work/curl.txt"); l=$(col 1 "$work/lftp.txt")
  best=$(printf '%s\n%s\n' "$c" "$l" | sort -g | head -n 1)
  line=$(awk -v b="$bytes" -v r="$rate_kbit" 'BEGIN{printf "%.3f", b * 8 / (r * 1000)}')
  # A line rate far below a round trip says nothing.
  local vs_line="    -"
  awk -v l="$line" 'BEGIN{exit !(l >= 0.05)}' && vs_line=$(ratio "$t" "$line")
  printf '%-28s tobra %7.3f s  curl %7.3f s  lftp %7.3f s  line %7.3f s | tobra/faster %5.2f  tobra/line %5s  (median of %d)\n' \
    "$label" "$t" "$c" "$l" "$line" "$(ratio "$t" "$best")" "$vs_line" "$n"
  printf '%-28s commands a file: tobra %5.2f  curl %5.2f  lftp %5.2f\n' "" \
    "$(awk -v a="$(col 2 "$work/tobra.txt")" -v n="$nfiles" 'BEGIN{print a/n}')" \
    "$(awk -v a="$(col 2 "$work/curl.txt")" -v n="$nfiles" 'BEGIN{print a/n}')" \
    "$(awk -v a="$(col 2 "$work/lftp.txt")" -v n="$nfiles" 'BEGIN{print a/n}')"
  if [ -s "$work/tobra-run.txt" ]; then
    printf '%-28s tobra open + Ok %7.3f s (ratio %5.2f to the faster peer); logins per backup run: %s\n' "" \
      "$(median <"$work/tobra-run.txt")" "$(ratio "$(median <"$work/tobra-run.txt")" "$best")" \
      "$(sort -u "$work/tobra-logins.txt" | paste -sd' ' -)"
  fi
}

upload_case() {  # label file runs
  local label=$1 file=$2 n=$3 bytes
  bytes=$(stat -c %s "$file")
  : >"$work/tobra.txt"; : >"$work/curl.txt"; : >"$work/lftp.txt"; rm -f "$work/tobra-run.txt"
  for _ in $(seq 1 "$n"); do
    # The folders stay from run to run, as a customer's folder does; the file is replaced.
    timed tobra tobra_upload "$file"
    cmp -s "$file" "$root/uploads/T1/$(basename "${file^^}")" || { echo "tobra: the server's copy differs" >&2; exit 1; }
    timed curl curl_upload "$file"
    cmp -s "$file" "$root/uploads/CURL/$(basename "$file")" || { echo "curl: the server's copy differs" >&2; exit 1; }
    timed lftp lftp_upload "$file"
    cmp -s "$file" "$root/uploads/LFTP/$(basename "$file")" || { echo "lftp: the server's copy differs" >&2; exit 1; }
  done
  report "$label" 1 "$bytes" "$n"
}

backup_case() {  # label runs
  local label=$1 n=$2
  : >"$work/tobra.txt"; : >"$work/curl.txt"; : >"$work/lftp.txt"; : >"$work/tobra-run.txt"; : >"$work/tobra-logins.txt"
  for _ in $(seq 1 "$n"); do
    rm -rf "$root/uploads/QOFBenchCo" "$root/uploads/CURLBENCH" "$root/uploads/LFTPBENCH"
    timed tobra tobra_backup
    timed curl curl_backup
    timed lftp lftp_backup
    check_count QOFBenchCo "$files"; check_count CURLBENCH "$files"; check_count LFTPBENCH "$files"
  done
  report "$label" "$files" $((files * size)) "$n"
}

echo "tobra $("$tobra" --version); $(curl --version | head -n 1 | cut -d' ' -f1-2); $(lftp --version | head -n 1 | cut -d'|' -f2)"
echo "vsftpd on 127.0.0.1 behind bench/tools/lineproxy.py, upstream $((rate_kbit / 1000)) Mbit/s (${LINE_QUEUE:-fifo} queue), plain FTP${LINE_SESSIONS:+, SESSIONS=$LINE_SESSIONS}"
case ",$cases," in *,1k,* | *,backup,* | *,64m,*) start_proxy 40 ;; esac
case ",$cases," in *,1k,*) upload_case "1 KiB upload, 40 ms RTT" "$work/files/small.bin" "$runs" ;; esac
case ",$cases," in *,backup,*) backup_case "backup 30 x 256 KiB, 40 ms" "$runs" ;; esac
case ",$cases," in *,64m,*) upload_case "64 MiB upload, 40 ms RTT" "$work/files/big.bin" "$big_runs" ;; esac
case ",$cases," in *,backup100,*)
  start_proxy 100
  backup_case "backup 30 x 256 KiB, 100 ms" "$runs" ;;
esac
stop_proxy
