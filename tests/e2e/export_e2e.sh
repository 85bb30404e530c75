#!/usr/bin/env bash
# Whole-program test: the till sends each closed sale to the shop's back office by itself; a
# back office it cannot reach only shows on the entry line, and the menu's export page sends
# what stayed behind.
source "$(dirname "$0")/lib.sh" export "$1"
installer=$2
bo=${db}_retaguarda
trap 'psql -qd postgres -c "drop database if exists $bo with (force)" >/dev/null 2>&1 || true; cleanup' EXIT
"$installer" --backoffice "$bo" >/dev/null
retag() { printf '\n[Retag]\nserver_remoto=%s\nport_remoto=%s\nuser_name_remoto=%s\npassword_remoto=\ndatabase_remoto=%s\n' \
  "$PGHOST" "$PGPORT" "$PGUSER" "$1" >>"$work/pdv/CorvanePDV.ini"; }
bo_sql() { psql -qAtd "$bo" -c "$1"; }
scan() { xdotool type --delay 20 "$1"; xdotool key Return; }
sell() {
  scan 7891234000156
  answer 'Mensagem de Confirmação' Escape
  wait_for 10 yields 1 sql "select count(*) from cupom where cupsta = 'ABERTO'" || fail "no receipt open"
  xdotool key F5
  wait_for 10 visible Pagamento || fail "no payment screen"
  sleep 0.5
  xdotool type --delay 30 "30,00"; xdotool key F1
  wait_for 15 yields 0 sql "select count(*) from cupom where cupsta = 'ABERTO'" || fail "sale not closed"
}

cp "$work/pdv/CorvanePDV.ini" "$work/ini-local"
retag "$bo"
sql "update pdv set pdvusasincronismo = 'S', pdvusagaveta = 'N'"
sql "insert into abertura (abertinihorario, abertoperadcod, abertpdvcod, abertpdvnum) select now(), usucod, 1, '001' from usu where usuusuario = 'CAIXA'"
start_pos
login 'Acesso$' CAIXA
wait_for 10 yields LIVRE sql 'select estdes from estado' || fail "till not free"
sleep 0.5
xdotool key F12   # sales without the fiscal document: each one is settled when it closes
sleep 0.3

sell
wait_for 10 yields 1 bo_sql 'select count(*) from pdv.cupom' || fail "the sale did not reach the back office"
[ "$(sql 'select count(*) from cupom where cupprochorario is null')" = 0 ] || fail "the sale was not marked"
[ "$(bo_sql 'select count(*) from pdv.processamento')" = 1 ] || fail "not processed once"
echo "ok: a closed sale reached the back office by itself"

# A back office that does not exist: the sale closes, the entry line says so, the receipt waits.
cp "$work/ini-local" "$work/pdv/CorvanePDV.ini"
retag "${bo}_inexistente"
xdotool key F1
sleep 0.5
sell
wait_for 10 yields 1 sql 'select count(*) from cupom where cupprochorario is null' || fail "the second sale is not pending"
[ "$(bo_sql 'select count(*) from pdv.cupom')" = 1 ] || fail "the second sale went somewhere"
echo "ok: an unreachable back office leaves the sale pending"

# The supervisor sends it from the menu's export page (Ctrl+Tab to the page, Alt+E).
cp "$work/ini-local" "$work/pdv/CorvanePDV.ini"
retag "$bo"
xdotool key F1
sleep 0.5
xdotool key ctrl+F1
login 'Acesso Fiscal' FISCAL
wait_for 10 visible 'Menu Fiscal' || fail "no general menu"
sleep 0.5
xdotool key ctrl+Tab
sleep 0.5
xdotool key alt+e
wait_for 15 yields 2 bo_sql 'select count(*) from pdv.cupom' || fail "the export page sent nothing"
[ "$(sql 'select count(*) from cupom where cupprochorario is null')" = 0 ] || fail "the exported sale was not marked"
sleep 0.5
import -window root "${TMPDIR:-/tmp}/corvane-e2e-exportacao.png" 2>/dev/null || true
xdotool key Escape
echo "ok: the menu's export page sent the pending sale"
