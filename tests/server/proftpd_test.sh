#!/usr/bin/env bash
# The maker's server as docs/server.md recommends it: proftpd with
# docs/server/proftpd.conf on 127.0.0.1, TLS with a self-signed certificate
# that CHAT.INI pins. Checks the unattended upload and its checksum proof, a
# resume across runs after the program was killed, a product backup, that a
# download, byte-range checksums and plain FTP are refused, and that a
# checksum is always of the file as it is now.
#   proftpd_test.sh TOBRA BACKUP_BENCH
# Needs root (a system login, proftpd's chroot); exits 77 (skipped)
# otherwise. proftpd is fetched once into /var/cache/tobra-proftpd.
set -euo pipefail
tobra=$1
bench=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: needs root"
  exit 77
fi

# What the log shows when an upload was proven by its checksum.
proof_pattern='proven by size and SHA-256 \(HASH\)'

. "$top/scripts/lib-ftpserver.sh"
. "$top/scripts/lib-proftpd.sh"
make_work_dir tobra-proftpd
tobra_pid=""
cleanup() {
  set +e
  [ -n "$tobra_pid" ] && kill -KILL "$tobra_pid" 2>/dev/null && wait "$tobra_pid"
  _tobra_cleanup
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  echo "FAIL: $*" >&2
  for f in "$work"/*.err "$work"/*.log "$work/proftpd.out" "$work/xferlog"; do
    [ -s "$f" ] && { echo "--- $f" >&2; tail -n 30 "$f" >&2; }
  done
  exit 1
}

# The documented configuration, TLS only, with (for the test only) a rate
# limit so that the large upload lasts long enough to be cut in the middle.
root="$work/root"
mkdir -p "$work/ini" "$work/data"
start_local_proftpd "$root" tls "TransferRate STOR 16384" || fail "proftpd did not start"

printf '[PREFERENCES]\r\nURL=127.0.0.1:%s\r\nTLS=required\r\nCERT=%s\r\n' "$port" "$pin" >"$work/ini/CHAT.INI"
export TOBRA_WINDIR="$work/ini" TOBRA_SYSDIR="$work/ini" XDG_STATE_HOME="$work/state" TOBRA_CONSOLE=1
ftp="ftp://ftpuser:vintor@127.0.0.1:$port"
logins() { grep -c 'Login successful' "$work/proftpd.out" || true; }
parts() { find "$root/uploads" -name '*.tobra-part'; }

# (a) The unattended upload, proven by its checksum.
head -c 300000 /dev/urandom >"$work/data/report.zip"
timeout 120 "$tobra" T1 "$work/data/report.zip" --log "$work/a.log" >"$work/a.out" 2>"$work/a.err" ||
  fail "upload: exit $?"
cmp "$work/data/report.zip" "$root/uploads/T1/REPORT.ZIP" || fail "upload: bytes differ"
[ -z "$(parts)" ] || fail "upload: a temporary file is left: $(parts)"
grep -q -E "$proof_pattern" "$work/a.log" || fail "upload: no checksum asked for"
echo "ok: unattended upload over TLS with a pinned certificate, $(grep -o -E "$proof_pattern" "$work/a.log" | head -n 1)"

# (b) Resume across runs: the program is killed in the middle, the same
# command again sends only what the server lacks.
head -c $((64 << 20)) /dev/urandom >"$work/data/big.bin"
held() { find "$root/uploads/T2" -name 'BIG.BIN*.tobra-part' -printf '%s\n' 2>/dev/null | sort -n | tail -n 1; }
TOBRA_RETRY_BASE_MS=200 "$tobra" T2 "$work/data/big.bin" --log "$work/b1.log" >"$work/b1.out" 2>"$work/b1.err" &
tobra_pid=$!
# Killed once the upload is in the journal (after its first second).
for _ in $(seq 1 600); do
  grep -qs "BIG.BIN" "$work/state/tobra/uploads.journal" && [ "$(held)" -ge $((8 << 20)) ] 2>/dev/null && break
  kill -0 "$tobra_pid" 2>/dev/null || fail "resume: tobra ended before the cut"
  sleep 0.05
done
kill -KILL "$tobra_pid"
wait "$tobra_pid" 2>/dev/null || true
tobra_pid=""
cut=$(held)
[ "${cut:-0}" -ge $((8 << 20)) ] || fail "resume: the server held ${cut:-0} bytes after 30 s"
[ "$cut" -lt $((64 << 20)) ] || fail "resume: the upload ended before the cut"
# The server logs the killed session's transfer once it has noticed the close.
for _ in $(seq 1 100); do
  grep -q 'BIG\.BIN.*\.tobra-part' "$work/xferlog" 2>/dev/null && break
  sleep 0.1
done
xfer_before=$(wc -l <"$work/xferlog")
rc=0
TOBRA_RETRY_BASE_MS=200 timeout 120 "$tobra" T2 "$work/data/big.bin" --log "$work/b2.log" \
  >"$work/b2.out" 2>"$work/b2.err" || rc=$?
[ "$rc" -eq 0 ] || fail "resume: the second run's exit $rc"
cmp "$work/data/big.bin" "$root/uploads/T2/BIG.BIN" || fail "resume: bytes differ"
grep -q 'cmd APPE ' "$work/b2.log" || fail "resume: no APPE in the second run's log"
grep -q "from an earlier run at byte [1-9]" "$work/b2.log" || fail "resume: not from the earlier run's bytes"
grep -q -E "$proof_pattern" "$work/b2.log" || fail "resume: not proven by its checksum"
[ -z "$(parts)" ] || fail "resume: a temporary file is left: $(parts)"
# xferlog: field 8 the bytes a transfer carried.
resent=$(tail -n +$((xfer_before + 1)) "$work/xferlog" | awk '$9 ~ /BIG\.BIN/ {n += $8} END {print n + 0}')
[ "$resent" -lt $((64 << 20)) ] || fail "resume: the second run sent $resent bytes, the whole file or more"
echo "ok: resumed across runs: killed at $cut bytes, the second run sent $resent of $((64 << 20)) bytes"

# (c) A product backup through the product window's code.
. "$top/tests/server/checks.sh"
check_backup

# (d) Downloads are refused; plain FTP is refused; an upload of a new file is not.
check_no_download_no_plain_ftp
# A checksum of a byte range would give a file away byte by byte; a RANG
# left pending would break the next APPE.
for cmd in XCRC XMD5 XSHA XSHA1 XSHA256 XSHA512; do
  rc=0
  curl -sS --ssl-reqd -k -Q "$cmd /uploads/T1/REPORT.ZIP 0 1" -l "$ftp/uploads/T1/" -o /dev/null 2>>"$work/d.err" ||
    rc=$?
  [ "$rc" -ne 0 ] || fail "$cmd: the checksum of a byte range was given"
done
rc=0
curl -sS --ssl-reqd -k -Q 'TYPE I' -Q 'RANG 0 1' -l "$ftp/uploads/T1/" -o /dev/null 2>>"$work/d.err" || rc=$?
[ "$rc" -ne 0 ] || fail "RANG was taken"
echo "new file" >"$work/data/new.txt"
curl -sS --ssl-reqd -k -T "$work/data/new.txt" "$ftp/uploads/T1/NEW.TXT" 2>>"$work/d.err" ||
  fail "curl upload: exit $?"
cmp "$work/data/new.txt" "$root/uploads/T1/NEW.TXT" || fail "curl upload: bytes differ"
echo "ok: download, byte-range checksums, RANG and plain FTP refused, upload of a new file taken"

# (e) A checksum is of the file as it is now: a file replaced in the same
# session and the same second by one of the same size gets the new file's
# checksum, not one remembered from the first (proftpd's digest cache keys
# on the file's time in whole seconds). A try whose two uploads fell into
# different seconds proves nothing and is made again.
for v in 1 2; do head -c 4096 /dev/urandom >"$work/data/same$v.bin"; done
want=$(sha256sum "$work/data/same1.bin" "$work/data/same2.bin" | cut -d' ' -f1 | tr '\n' ' ')
same=()
for v in 1 2; do
  [ "$v" = 1 ] || same+=(--next)
  same+=(-T "$work/data/same$v.bin" "$ftp/uploads/T1/SAME.BIN" --ssl-reqd -k
    -Q '-MDTM /uploads/T1/SAME.BIN' -Q '-OPTS HASH SHA-256' -Q '-HASH /uploads/T1/SAME.BIN')
done
proven=0
for try in 1 2 3 4 5; do
  curl -sS -v "${same[@]}" 2>"$work/e.err" || fail "checksums: curl exit $?"
  [ "$(grep -c '^\* Re-using existing connection' "$work/e.err")" -ge 1 ] || fail "checksums: curl logged in twice"
  got=$(sed -n 's/^< 213 SHA-256 0-[0-9]* \([0-9a-f]*\) .*/\1/p' "$work/e.err" | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "checksums: the server said '$got', the files are '$want'"
  [ "$(grep -o '^< 213 [0-9]\{14\}' "$work/e.err" | sort -u | wc -l)" -eq 1 ] && { proven=1; break; }
done
[ "$proven" = 1 ] || fail "checksums: the two uploads never fell into one second in $try tries"
echo "ok: the checksum of a file replaced within the same second is the new file's ($try tries)"
