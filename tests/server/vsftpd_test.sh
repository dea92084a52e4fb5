#!/usr/bin/env bash
# The maker's server as docs/server.md sets it up: vsftpd with
# docs/server/vsftpd.conf on 127.0.0.1, TLS with a self-signed certificate
# that CHAT.INI pins. Checks the unattended upload, a resume after the server
# killed the session, a product backup over three sessions, and that a
# download is refused while an upload of a new file is not.
#   vsftpd_test.sh TOBRA BACKUP_BENCH
# Needs root (a system login, vsftpd's chroot); exits 77 (skipped) otherwise.
# A missing login "ftpuser" and the PAM service "vsftpd-tobra" are made for
# the run and removed after it.
set -euo pipefail
tobra=$1
bench=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: needs root"
  exit 77
fi

. "$top/scripts/lib-ftpserver.sh"
. "$top/scripts/lib-vsftpd.sh"
make_work_dir tobra-vsftpd
tobra_pid=""
cleanup() {
  set +e
  # timeout passes TERM on to tobra, which then cancels within a second.
  [ -n "$tobra_pid" ] && kill -TERM "$tobra_pid" 2>/dev/null && wait "$tobra_pid"
  _tobra_cleanup
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.err "$work/vsftpd.out" "$work/vsftpd.log"; do
    [ -s "$f" ] && { echo "--- $f" >&2; tail -n 30 "$f" >&2; }
  done
  exit 1
}

# The documented configuration, TLS only, with (for the test only) a rate
# limit so that the large upload lasts long enough to be cut in the middle.
root="$work/root"
mkdir -p "$work/ini" "$work/data"
start_local_vsftpd "$root" tls local_max_rate=16777216 || fail "vsftpd did not start"

printf '[PREFERENCES]\r\nURL=127.0.0.1:%s\r\nTLS=required\r\nCERT=%s\r\n' "$port" "$pin" >"$work/ini/CHAT.INI"
export TOBRA_WINDIR="$work/ini" TOBRA_SYSDIR="$work/ini" XDG_STATE_HOME="$work/state" TOBRA_CONSOLE=1
ftp="ftp://ftpuser:vintor@127.0.0.1:$port"
logins() { grep -c 'OK LOGIN' "$work/vsftpd.log" || true; }

# (a) The unattended upload.
head -c 300000 /dev/urandom >"$work/data/report.zip"
timeout 120 "$tobra" T1 "$work/data/report.zip" >"$work/a.out" 2>"$work/a.err" || fail "upload: exit $?"
cmp "$work/data/report.zip" "$root/uploads/T1/REPORT.ZIP" || fail "upload: bytes differ"
# Each upload's own temporary name: NAME.EXT.<16 hex digits>.tobra-part.
parts() { find "$1" -maxdepth 1 -name '*.tobra-part' -printf '%f\n'; }
[ -z "$(parts "$root/uploads/T1")" ] || fail "upload: the temporary file is left"
renamed() { grep -Eq "OK RENAME: Client \"127.0.0.1\", \"${1//./\\.}\.[0-9a-f]{16}\.tobra-part $1\"" "$work/vsftpd.log"; }
renamed /uploads/T1/REPORT.ZIP || fail "upload: the server did not rename the temporary file"
echo "ok: unattended upload over TLS with a pinned certificate"

# (b) A resumed upload: the server's session is killed in the middle.
head -c $((64 << 20)) /dev/urandom >"$work/data/big.bin"
part_size() { local p; p=$(parts "$1" | head -n 1); [ -n "$p" ] && stat -c %s "$1/$p" || echo 0; }
TOBRA_RETRY_BASE_MS=200 timeout 240 "$tobra" T2 "$work/data/big.bin" --log "$work/b.log" \
  >"$work/b.out" 2>"$work/b.err" &
tobra_pid=$!
for _ in $(seq 1 600); do
  [ "$(part_size "$root/uploads/T2")" -ge $((8 << 20)) ] && break
  kill -0 "$tobra_pid" 2>/dev/null || fail "resume: tobra ended before the cut"
  sleep 0.05
done
held=$(part_size "$root/uploads/T2")
[ "$held" -ge $((8 << 20)) ] || fail "resume: the server held $held bytes after 30 s"
[ "$held" -lt $((64 << 20)) ] || fail "resume: the upload ended before the cut"
sessions=$(vsftpd_descendants "$vsftpd_pid")
[ -n "$sessions" ] || fail "resume: no vsftpd session to kill"
for k in $sessions; do kill -KILL "$k" 2>/dev/null || true; done
rc=0
wait "$tobra_pid" || rc=$?
tobra_pid=""
[ "$rc" -eq 0 ] || fail "resume: exit $rc"
grep -q 'Connection lost; retrying' "$work/b.err" || fail "resume: no 'Connection lost; retrying'"
grep -Eq 'cmd APPE BIG\.BIN\.[0-9a-f]{16}\.tobra-part' "$work/b.log" || fail "resume: no APPE in the log"
cmp "$work/data/big.bin" "$root/uploads/T2/BIG.BIN" || fail "resume: bytes differ"
[ -z "$(parts "$root/uploads/T2")" ] || fail "resume: the temporary file is left"
renamed /uploads/T2/BIG.BIN || fail "resume: the server did not rename the temporary file"
echo "ok: resumed after the server's session was killed at $held bytes"

# (b2) Resumed by the next run after tobra itself was killed outright (no
# timeout in between: it would die instead of tobra; the loop is bounded).
"$tobra" T3 "$work/data/big.bin" >"$work/b2.out" 2>"$work/b2.err" &
tobra_pid=$!
# Killed once the upload is in the journal (after its first second).
for _ in $(seq 1 600); do
  grep -qs "BIG.BIN" "$work/state/tobra/uploads.journal" && [ "$(part_size "$root/uploads/T3")" -ge $((8 << 20)) ] && break
  sleep 0.05
done
kill -KILL "$tobra_pid" 2>/dev/null || true
wait "$tobra_pid" 2>/dev/null || true
tobra_pid=""
sleep 1   # the server writes what the dead connection left in its buffers
held=$(part_size "$root/uploads/T3")
[ "$held" -ge $((8 << 20)) ] && [ "$held" -lt $((64 << 20)) ] || fail "across runs: the server held $held bytes"
timeout 240 "$tobra" T3 "$work/data/big.bin" --log "$work/b2.log" >"$work/b2.out" 2>"$work/b2.err" ||
  fail "across runs: exit $?"
grep -q "from an earlier run at byte $held\$" "$work/b2.log" || fail "across runs: not resumed at $held"
cmp "$work/data/big.bin" "$root/uploads/T3/BIG.BIN" || fail "across runs: bytes differ"
[ -z "$(parts "$root/uploads/T3")" ] || fail "across runs: the temporary file is left"
echo "ok: the next run resumed at byte $held after tobra was killed"

# (c) A product backup through the product window's code.
. "$top/tests/server/checks.sh"
check_backup

# (d) Downloads are refused; plain FTP is refused; an upload of a new file is not.
check_no_download_no_plain_ftp
echo "new file" >"$work/data/new.txt"
curl -sS --ssl-reqd -k -T "$work/data/new.txt" "$ftp/uploads/T1/NEW.TXT" 2>>"$work/d.err" ||
  fail "curl upload: exit $?"
cmp "$work/data/new.txt" "$root/uploads/T1/NEW.TXT" || fail "curl upload: bytes differ"
echo "ok: download and plain FTP refused, upload of a new file taken"
