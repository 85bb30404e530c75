#!/usr/bin/env bash
# Whole-program test: a supervisor opens the cash from the sale screen. Ctrl+F1, supervisor
# login, F1 in the general menu, a float of 100,00; the cash period and its opening movement
# are in the database, and F1 frees the till.
set -euo pipefail
bin=$1
: "${CORVANE_DEMO_TEMPLATE_DB:?run through ./test}"
db=e2e_cash_$$
work=$(mktemp -d)
xvfb=; wm=; app=
cleanup() {
  kill -9 $app 2>/dev/null || true
  kill $wm $xvfb 2>/dev/null || true
  psql -qd postgres -c "drop database if exists $db with (force)" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; import -window root "${TMPDIR:-/tmp}/corvane-e2e-fail.png" 2>/dev/null || true; exit 1; }
sql() { psql -qAtd "$db" -c "$1"; }
wait_for() {
  local t=$(( $1 * 10 )); shift
  for _ in $(seq "$t"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
login() {   # login WINDOW_TITLE USER
  wait_for 20 xdotool search --name "^$1" || fail "no $1 dialog"
  sleep 0.3
  xdotool type --delay 30 "$2"; xdotool key Return
  xdotool type --delay 30 1234; xdotool key Return Return
}

psql -qd postgres -c "create database $db template $CORVANE_DEMO_TEMPLATE_DB"
sql "update pdv set pdvusagaveta = 'N'"
mkdir -p "$work/pdv"
cp "$bin" "$work/pdv/CorvanePDV"
printf '[Local]\nserver=%s\nport=%s\nuser_name=%s\npassword=\ndatabase=%s\n' "$PGHOST" "$PGPORT" "$PGUSER" "$db" >"$work/pdv/CorvanePDV.ini"

display=:$(( 40 + ($$ + 7) % 50 ))
Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb
wait_for 10 xdpyinfo || fail "Xvfb did not start"
matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
wm=$!

"$work/pdv/CorvanePDV" &
app=$!
login 'Acesso$' CAIXA
sleep 1
xdotool key ctrl+F1
login 'Acesso Fiscal' FISCAL
wait_for 10 xdotool search --name '^Menu Fiscal' || fail "no general menu"
sleep 0.3
xdotool key F1
wait_for 10 xdotool search --name '^Abrir Caixa' || fail "no opening dialog"
sleep 0.3
xdotool type --delay 30 "100,00"; xdotool key Return
xdotool type --delay 30 "fundo"; xdotool key Return Return
wait_for 10 test "$(sql "select mvvalor || mvobs from mv where mvtipo = 'ABERTURA'")" = "100.0000FUNDO" || fail "no opening movement"
[ "$(sql "select count(*) from abertura where abertfimhorario is null and abertinifiscalcod = (select usucod from usu where usuusuario = 'FISCAL')")" = 1 ] || fail "no open cash period"
# Without a drawer, the opening frees the till; the menu has closed.
wait_for 10 sh -c '! xdotool search --name "^Menu Fiscal" >/dev/null' || fail "the menu stayed open"
[ "$(sql 'select estdes from estado')" = LIVRE ] || fail "state is not LIVRE"
echo "ok: supervisor opened the cash with 100,00"
