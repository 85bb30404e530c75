#!/usr/bin/env bash
# Whole-program test: a supervisor opens the cash from the sale screen. Ctrl+F1, supervisor
# login, F1 in the general menu, a float of 100,00; the cash period and its opening movement
# are in the database, the menu closes and the till is free. Then F5 in the menu and F2 on the
# closing screen show the period's statement in the report viewer, installed beside the program.
source "$(dirname "$0")/lib.sh" cash "$1"
cp "$2" "$work/pdv/corvane-relatorios"

sql "update pdv set pdvusagaveta = 'N'"
start_pos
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
wait_for 10 yields "100.0000FUNDO" sql "select mvvalor || mvobs from mv where mvtipo = 'ABERTURA'" || fail "no opening movement"
[ "$(sql "select count(*) from abertura where abertfimhorario is null and abertinifiscalcod = (select usucod from usu where usuusuario = 'FISCAL')")" = 1 ] || fail "no open cash period"
# Without a drawer, the opening frees the till; the menu has closed.
wait_for 10 sh -c '! xdotool search --name "^Menu Fiscal" >/dev/null' || fail "the menu stayed open"
[ "$(sql 'select estdes from estado')" = LIVRE ] || fail "state is not LIVRE"
echo "ok: supervisor opened the cash with 100,00"

xdotool key ctrl+F1
login 'Acesso Fiscal' FISCAL
wait_for 10 xdotool search --name '^Menu Fiscal' || fail "no general menu"
sleep 0.3
xdotool key F5
wait_for 10 xdotool search --name '^Fechamento$' || fail "no closing screen"
sleep 0.5
xdotool key F2
wait_for 30 visible 'Corvane - FECHAMENTO DE CAIXA' || fail "no statement on screen"
sleep 1
import -window root "${TMPDIR:-/tmp}/corvane-e2e-fechamento.png" 2>/dev/null || true
xdotool key Escape
wait_gone 10 'Corvane - FECHAMENTO DE CAIXA' || fail "the statement did not close"
visible 'Fechamento$' || fail "the closing screen went with the statement"
echo "ok: F2 showed the period's statement"
