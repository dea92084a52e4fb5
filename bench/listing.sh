#!/usr/bin/env bash
# The technician pick on a server folder of 10,000 files against curl's
# command line listing the same folder, on one local FTP server in one run.
# Tobra's time runs from the pick to a filled remote grid (MSFDir); "cold"
# includes the login, as curl's does, "warm" is a pick while connected, as
# after the window's start-up. The longest stall says how long the window
# could not repaint during the pick.
#   bench/listing.sh [runs] [files] [build-dir]      defaults: 5 10000 build
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
files=${2:-10000}
build=${3:-build}
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  bash scripts/build.sh >/dev/null
fi
cmake --build "$build" --target bench_listing -j2 >/dev/null
driver="$build/bench/tools/bench_listing"

top=$(pwd)
. scripts/lib-ftpserver.sh
make_work_dir tobra-bench-listing

mkdir -p "$work/ftp/uploads/T1"
/usr/bin/python3 - "$work/ftp/uploads/T1" "$files" <<'PY'
import os, sys
folder, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    with open(os.path.join(folder, "FILE%05d.ZIP" % i), "wb") as f:
        f.write(b"x" * (i % 97 + 1))
PY
start_local_ftp_server "$work/ftp"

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

echo "folder: $files files; $runs runs each; server 127.0.0.1:$port"
echo "curl -s $url   median ${curl_med} ms (runs: ${curl_ms[*]})"
summary=$(QT_QPA_PLATFORM=offscreen "$driver" "127.0.0.1:$port" T1 "$runs" 2>/dev/null | tail -n 1)
cold=$(sed -n 's/.*cold_ms=\([0-9.]*\).*/\1/p' <<<"$summary")
warm=$(sed -n 's/.*warm_ms=\([0-9.]*\).*/\1/p' <<<"$summary")
stall=$(sed -n 's/.*stall_ms=\([0-9.]*\).*/\1/p' <<<"$summary")
rows=$(sed -n 's/.*rows=\([0-9]*\).*/\1/p' <<<"$summary")
[ "$rows" = "$files" ] || { echo "the grid shows $rows rows, expected $files" >&2; exit 1; }
echo "tobra pick, cold (connects first)   median ${cold} ms"
echo "tobra pick, warm (connected)        median ${warm} ms"
echo "longest stall of the window during a pick: ${stall} ms"
awk -v c="$cold" -v w="$warm" -v k="$curl_med" \
  'BEGIN { printf "ratio to curl: cold %.2f, warm %.2f (aim: at most 1.50)\n", c / k, w / k }'
