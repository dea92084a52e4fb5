#!/usr/bin/env bash
# Installs what is missing, builds, starts a local FTP server (127.0.0.1,
# login ftpuser / vintor, temporary root) and runs Tobra's main job against
# it: the unattended upload of a sample file into /uploads/T1. Then prints
# what lies in /uploads/T1 on the server.
#
#   scripts/run-demo.sh            the unattended upload only
#   scripts/run-demo.sh --window   afterwards, open the main window against the
#                                  same server (needs a display); the product
#                                  buttons back up sample product data
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

window=0
for a in "$@"; do
  case "$a" in
    --window) window=1 ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "unknown option: $a" >&2; exit 2 ;;
  esac
done

bash scripts/build.sh

. scripts/lib-ftpserver.sh
make_work_dir tobra-demo
mkdir -p "$work/ini" "$work/files"
start_local_ftp_server "$work/ftp"
echo "Local FTP server: 127.0.0.1:$port (login ftpuser / vintor, root $work/ftp)"

printf '[PREFERENCES]\r\nURL=127.0.0.1:%s\r\n' "$port" >"$work/ini/CHAT.INI"
sample="$work/files/sample-report.zip"
head -c 262144 /dev/urandom >"$sample"

echo
echo "\$ tobra T1 $sample"
status=0
TOBRA_WINDIR="$work/ini" TOBRA_SYSDIR="$work/ini" TOBRA_CONSOLE=1 \
  "$top/build/src/tobra" T1 "$sample" || status=$?
echo "tobra exited with status $status"

echo
echo "Now in /uploads/T1 on the server:"
curl -s "ftp://ftpuser:vintor@127.0.0.1:$port/uploads/T1/"
if cmp -s "$sample" "$work/ftp/uploads/T1/SAMPLE-REPORT.ZIP"; then
  echo "SAMPLE-REPORT.ZIP on the server is byte for byte the local file."
else
  echo "SAMPLE-REPORT.ZIP on the server differs from the local file." >&2
  status=1
fi

if [ "$window" = 1 ]; then
  if [ -x scripts/make-sample-products.sh ]; then
    bash scripts/make-sample-products.sh "$work/ini" >/dev/null
  fi
  echo
  echo "Opening the main window; close it to stop the server."
  TOBRA_WINDIR="$work/ini" TOBRA_SYSDIR="$work/ini" TOBRA_MAKER_HOST="127.0.0.1:$port" \
    "$top/build/src/tobra" || true
fi
exit "$status"
