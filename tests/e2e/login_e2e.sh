#!/usr/bin/env bash
# Whole-program test: the real CorvanePDV under Xvfb on a copy of the demo shop, typed at with
# xdotool. An interrupted "DANFE" state ends "LIVRE" after the operator logs in; a second start
# only raises the first copy and creates nothing; a copy killed with SIGKILL does not block the
# next start.
set -euo pipefail
bin=$1
: "${CORVANE_DEMO_TEMPLATE_DB:?run through ./test}"
db=e2e_login_$$
work=$(mktemp -d)
xvfb=; wm=; app=
cleanup() {
  kill -9 $app 2>/dev/null || true
  kill $wm $xvfb 2>/dev/null || true
  psql -qd postgres -c "drop database if exists $db with (force)" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; import -window root "$work/fail.png" 2>/dev/null && cp "$work/fail.png" "${TMPDIR:-/tmp}/corvane-e2e-fail.png"; exit 1; }
sql() { psql -qAtd "$db" -c "$1"; }
wait_for() {   # wait_for SECONDS COMMAND...
  local t=$(( $1 * 10 )); shift
  for _ in $(seq "$t"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

# Starts the POS and logs in as the demo operator: Enter moves from user to password to "Ok".
start_and_login() {
  "$work/pdv/CorvanePDV" &
  app=$!
  wait_for 20 xdotool search --name '^Acesso$' || fail "$1"
  sleep 0.3
  xdotool type --delay 30 CAIXA; xdotool key Return
  xdotool type --delay 30 1234; xdotool key Return Return
}

psql -qd postgres -c "create database $db template $CORVANE_DEMO_TEMPLATE_DB"
sql "insert into abertura (abertinihorario, abertoperadcod, abertpdvcod, abertpdvnum) select now(), usucod, 1, '001' from usu where usuusuario = 'CAIXA'"
sql "update estado set estdes = 'DANFE'"

# The program's folder: the executable with its ini file beside it.
mkdir -p "$work/pdv"
cp "$bin" "$work/pdv/CorvanePDV"
cat >"$work/pdv/CorvanePDV.ini" <<INI
[Local]
server=$PGHOST
port=$PGPORT
user_name=$PGUSER
password=
database=$db
INI

display=:$(( 40 + $$ % 50 ))
Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb
wait_for 10 xdpyinfo || fail "Xvfb did not start"
matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
wm=$!

start_and_login "no login dialog"
wait_for 15 test "$(sql 'select estdes from estado')" = LIVRE || fail "state is $(sql 'select estdes from estado'), not LIVRE"
n=$(xdotool search --onlyvisible --name "^CORVANE PDV$" | wc -l); [ "$n" = 1 ] || fail "expected one sale screen, found $n"

# A second start only raises the first copy.
stamp=$(stat -c %Y.%s "$work/pdv/conf.ini")
sleep 1.1
timeout 10 "$work/pdv/CorvanePDV" || fail "the second copy did not end at once"
n=$(xdotool search --onlyvisible --name "^CORVANE PDV$" | wc -l); [ "$n" = 1 ] || fail "the second copy opened a window ($n)"
[ "$(stat -c %Y.%s "$work/pdv/conf.ini")" = "$stamp" ] || fail "the second copy rewrote conf.ini"
kill -0 $app || fail "the first copy ended"

# A crashed copy leaves a stale lock that the next start takes over.
kill -9 $app; wait $app 2>/dev/null || true
sql "update estado set estdes = 'GAVETA'"
start_and_login "no login dialog after a crash"
wait_for 15 test "$(sql 'select estdes from estado')" = LIVRE || fail "not freed after restart"
import -window root "$work/sale.png"
echo "ok: login, freeing, single instance and restart after SIGKILL"
