#!/usr/bin/env bash
# Whole-program test across both programs on one database: Storekeep registers a product and a
# cashier, typed from the keyboard; CorvanePDV then logs that cashier in with the password typed
# in Storekeep and sells that product by its bar code. Then Storekeep's accumulated sales start
# the report viewer (beside the programs, on the conf.ini the POS wrote), which shows today's
# sales and saves them as a PDF in the user's documents.
source "$(dirname "$0")/lib.sh" storekeep "$1"
cp "$2" "$work/pdv/Storekeep"
cp "$3" "$work/pdv/corvane-relatorios"
sk=
trap 'kill -9 $sk 2>/dev/null || true; cleanup' EXIT

"$work/pdv/Storekeep" & sk=$!
wait_for 20 visible 'Storekeep' || fail "no main window"
sleep 0.8
# The main window fills the screen: "Cadastro de Produtos" is the first of its large buttons.
read -r px py < <(xdotool search --onlyvisible --name '^Storekeep$' getwindowgeometry --shell | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}')
click() { xdotool mousemove $(( px + $1 )) $(( py + $2 )) click 1; }
click 326 132
wait_for 10 visible 'Cadastro de Produto' || fail "no product window"
sleep 0.5
# The window fills the screen too; its buttons are clicked (the window manager takes Alt+N).
click 343 63                                          # Novo
sleep 0.4
xdotool type --delay 20 "suco e2e 1l"                 # Descrição, in upper case
xdotool key Tab Tab
xdotool type --delay 20 "7890000000017"               # Código de barras
xdotool key Tab space                                 # Ativo
xdotool key Tab Tab Tab Tab
xdotool type --delay 20 "7,50"                        # R$ Venda
xdotool key Tab Tab Tab
xdotool type --delay 20 "1-"                          # Tributação
sleep 0.3
click 569 63                                          # Gravar
answer 'Mensagem de Informação' Return
wait_for 10 yields "SUCO E2E 1L|7.5000|A|49|1" sql "select prodes || '|' || provl || '|' || prosta || '|' || procstpiscofinscod || '|' || protribcod from pro where procodbar = '7890000000017'" ||
  fail "product not saved: $(sql "select * from pro where procodbar = '7890000000017'")"
xdotool key Escape
wait_gone 10 'Cadastro de Produto' || fail "the product window stayed open"
echo "ok: a product registered in Storekeep"

click 1038 132
wait_for 10 visible 'Cadastro de Usuário' || fail "no user window"
sleep 0.5
click 343 63                                          # Novo
sleep 0.4
xdotool type --delay 20 "maria"
xdotool key Tab
xdotool type --delay 20 "s3gr'edo"
xdotool key Tab Tab space                             # Operador
sleep 0.3
click 569 63                                          # Gravar
answer 'Mensagem de Informação' Return
wait_for 10 yields "MARIA|S" sql "select usuusuario || '|' || usuperfiloperador from usu where usuusuario = 'MARIA'" || fail "user not saved"
[ "$(sql "select ususenha = md5('s3gr''edo') from usu where usuusuario = 'MARIA'")" = t ] || fail "the password is not kept as its digest"
kill -9 $sk; wait $sk 2>/dev/null || true; sk=
echo "ok: a cashier registered in Storekeep"

sql "insert into abertura (abertinihorario, abertoperadcod, abertpdvcod, abertpdvnum) select now(), usucod, 1, '001' from usu where usuusuario = 'MARIA'"
start_pos
wait_for 20 xdotool search --name '^Acesso$' || fail "no login dialog"
sleep 0.3
xdotool type --delay 30 MARIA; xdotool key Return
xdotool type --delay 30 "s3gr'edo"; xdotool key Return Return
wait_for 10 yields LIVRE sql 'select estdes from estado' || fail "the cashier from Storekeep did not log in"
sleep 0.5
xdotool type --delay 20 7890000000017; xdotool key Return
answer 'Mensagem de Confirmação' Escape
wait_for 10 yields "SUCO E2E 1L|7.5000" sql "select itemprodes || '|' || itemvlven from item" || fail "the product from Storekeep was not sold"
[ "$(sql "select cupoperadcod = (select usucod from usu where usuusuario = 'MARIA') from cupom")" = t ] || fail "sold by another operator"
echo "ok: CorvanePDV sells it as that cashier"

# Two receipts closed today, and Storekeep's "Vendas Acumuladas" printed at once (by date).
kill_pos
sql "insert into cupom (cuplojacod, cuppdvcod, cupnum, cupsta, cupfimhorario, cuptotal, cupoperadcod, cupopnfcod)
     values (1, 1, 901, 'FECHADO', now(), 12.5, 1, 1), (1, 1, 902, 'FECHADO', now(), 30, 1, 1)"
mkdir -p "$work/home"
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$work/pdv/Storekeep" & sk=$!
wait_for 20 visible 'Storekeep' || fail "no main window"
sleep 0.8
click 682 222                                         # Vendas Acumuladas
wait_for 10 visible 'Relatório - Vendas Acumuladas' || fail "no accumulated sales window"
sleep 0.5
xdotool key alt+i
wait_for 30 visible 'Corvane - VENDAS ACUMULADAS' || fail "no report on screen"
sleep 1
import -window root "${TMPDIR:-/tmp}/corvane-e2e-vendas.png" 2>/dev/null || true
xdotool key ctrl+d                                    # PDF; no desktop program opens it here
answer 'Relatório gravado' Return
pdf=$(ls "$work"/home/Documents/Relatorios/pdv_venda_acumulada_80mm_*.pdf 2>/dev/null | head -1)
[ -n "$pdf" ] || fail "no PDF in the documents folder"
pdftotext -layout "$pdf" - | grep -Eq "$(date +%d/%m/%Y) +2 +42,50 +100,00" || fail "the PDF does not show today's sales: $(pdftotext -layout "$pdf" -)"
xdotool key Escape
wait_gone 10 'Corvane - VENDAS ACUMULADAS' || fail "the report did not close"
visible 'Relatório - Vendas Acumuladas' || fail "the report window closed with the viewer"
echo "ok: Storekeep's accumulated sales on screen and as PDF"
