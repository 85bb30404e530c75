#!/usr/bin/env bash
# Whole-program test: a cashier sells. With the cash open, three products are scanned, the
# second line is cancelled with the demo supervisor, and the rows are checked in the database.
set -euo pipefail
bin=$1
: "${CORVANE_DEMO_TEMPLATE_DB:?run through ./test}"
db=e2e_sale_$$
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
answer() {   # answer WINDOW_TITLE KEY...
  wait_for 10 xdotool search --name "^$1" || fail "no $1 window"
  sleep 0.3
  shift
  xdotool key "$@"
}
scan() { xdotool type --delay 20 "$1"; xdotool key Return; }

psql -qd postgres -c "create database $db template $CORVANE_DEMO_TEMPLATE_DB"
sql "update pdv set pdvimpressoranfce = 'sim:$work/impressora'"
sql "insert into abertura (abertinihorario, abertoperadcod, abertpdvcod, abertpdvnum) select now(), usucod, 1, '001' from usu where usuusuario = 'CAIXA'"
mkdir -p "$work/pdv"
cp "$bin" "$work/pdv/CorvanePDV"
printf '[Local]\nserver=%s\nport=%s\nuser_name=%s\npassword=\ndatabase=%s\n' "$PGHOST" "$PGPORT" "$PGUSER" "$db" >"$work/pdv/CorvanePDV.ini"

display=:$(( 40 + ($$ + 13) % 50 ))
Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb
wait_for 10 xdpyinfo || fail "Xvfb did not start"
matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
wm=$!

"$work/pdv/CorvanePDV" &
app=$!
login 'Acesso$' CAIXA
wait_for 10 test "$(sql 'select estdes from estado')" = LIVRE || fail "till not free"
sleep 0.5
scan 7891234000156
answer 'Mensagem de Confirmação' Escape    # "Nota legal?": Esc does not answer Yes
wait_for 10 test "$(sql 'select count(*) from item')" = 1 || fail "first line not sold"
scan 3X5
wait_for 10 test "$(sql 'select count(*) from item')" = 2 || fail "second line not sold"
scan 7895810000431
wait_for 10 test "$(sql 'select count(*) from item')" = 3 || fail "third line not sold"

xdotool key F4
login 'Acesso Fiscal' FISCAL
answer 'Item' 2 Return
wait_for 10 test "$(sql 'select count(*) from item where itemcanchorario is not null')" = 1 || fail "line not cancelled"

[ "$(sql "select string_agg(itemseq || ':' || itemprocod || ':' || itemqt::int || ':' || (itemcanchorario is not null), ',' order by itemseq) from item")" = \
  "1:1:1:false,2:5:3:true,3:33:1:false" ] || fail "lines: $(sql 'select itemseq, itemprocod, itemqt, itemcanchorario from item')"
[ "$(sql 'select cuptotal from cupom')" = "31.8900" ] || fail "total $(sql 'select cuptotal from cupom')"
[ "$(sql "select cupsta || estdes from cupom, estado")" = "ABERTOVENDA" ] || fail "receipt or state"
import -window root "$work/venda.png"
cp "$work/venda.png" "${TMPDIR:-/tmp}/corvane-e2e-venda.png" 2>/dev/null || true
echo "ok: three lines sold, the second cancelled by the supervisor"
