# Sourced by the server tests: the checks they share.

# A download is refused and no byte arrives; a login without TLS is refused.
# Needs $ftp (ftp://user:password@host:port) and $work.
check_no_download_no_plain_ftp() {
  local rc=0
  curl -sS --ssl-reqd -k "$ftp/uploads/T1/REPORT.ZIP" -o "$work/download" 2>"$work/d.err" || rc=$?
  [ "$rc" -ne 0 ] || fail "download: curl got the file"
  [ ! -s "$work/download" ] || fail "download: bytes arrived"
  rc=0
  curl -sS "$ftp/uploads/" -o /dev/null 2>>"$work/d.err" || rc=$?
  [ "$rc" -ne 0 ] || fail "plain FTP: the login was taken without TLS"
}

# The product backup. Three files of
# frmQof through the product window's code (the backup driver), sent whole
# over the window's session and two more (SESSIONS defaults to 3). Needs
# $work, $port, $root, $bench and the functions fail and logins.
check_backup() {
  printf '[company name]\r\ncompany=Server Test Co.\r\n[directories]\r\ndatadir=%s\r\n' "$work/data/qof" >"$work/ini/qof.ini"
  mkdir -p "$work/data/qof"
  printf '[QofFILES]\r\n' >"$work/ini/get.INI"
  for i in 1 2 3; do
    head -c $((i * 5000)) /dev/urandom >"$work/data/qof/db$i.dat"
    printf 'FILE%d=db%d.dat\r\n' "$i" "$i" >>"$work/ini/get.INI"
  done
  before=$(logins)
  out=$(TOBRA_MAKER_HOST="127.0.0.1:$port" timeout 120 "$bench" 2>"$work/c.err") || fail "backup: exit $? ($out)"
  # "open_ms N run_ms N listed N sent N ... client_logins N"
  field() { awk -v k="$1" '{for (i = 1; i < NF; i++) if ($i == k) print $(i + 1)}' <<<"$out"; }
  listed=$(field listed) sent=$(field sent) client_logins=$(field client_logins)
  [ "$listed" = 3 ] && [ "$sent" = 3 ] || fail "backup: listed $listed, sent $sent"
  [ "$client_logins" = 1 ] || fail "backup: $client_logins logins by the window's session"
  [ $(($(logins) - before)) -eq 3 ] || fail "backup: the server saw $(($(logins) - before)) logins, not 3"
  for i in 1 2 3; do
    stored=$(find "$root/uploads" -path '*QOF*' -name "DB$i.DAT")
    [ -n "$stored" ] && cmp "$work/data/qof/db$i.dat" "$stored" || fail "backup: DB$i.DAT missing or different"
  done
  echo "ok: product backup, 3 files over 3 sessions"
}
