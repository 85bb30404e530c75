#!/usr/bin/env bash
# Whole-program test: a SAT till, the emulator library in place of a maker's. The start shows
# the device's status on the tape; a sale closed in cash gets its CF-e from the device, recorded
# in the receipt, and its receipt printed; the documents screen (F8) prints it again, then
# cancels it with the supervisor and prints the cancellation receipt.
source "$(dirname "$0")/lib.sh" sat "$1"
export CORVANE_SAT_EMULADOR=$work/sat
sql "update pdv set pdvusasat = 'S', pdvsatdll = '$2', pdvsatmodelo = 1, pdvsatcodativacao = '12345678',
     pdvsatversao = 0.07, pdvsatshcnpj = '16716114000172',
     pdvsatshassinatura = 'SGR-SAT SISTEMA DE GESTAO E RETAGUARDA DO SAT', pdvusagaveta = 'N'"
sql "insert into abertura (abertinihorario, abertoperadcod, abertpdvcod, abertpdvnum)
     select now(), usucod, 1, '001' from usu where usuusuario = 'CAIXA'"
impressao=$work/impressora/impressora.txt
extratos() { grep -c "$1" "$impressao" 2>/dev/null || true; }

start_pos
login 'Acesso$' CAIXA
wait_for 15 yields LIVRE sql 'select estdes from estado' || fail "till not free: $(sql 'select estdes from estado')"
echo "ok: the SAT till started"

xdotool type --delay 20 7891234000156; xdotool key Return
answer 'Mensagem de Confirmação' Escape    # "Nota legal?"
wait_for 10 yields 1 sql "select count(*) from cupom where cupsta = 'ABERTO'" || fail "no receipt open"
xdotool key F5
wait_for 10 visible Pagamento || fail "no payment screen"
sleep 0.5
xdotool type --delay 30 "100,00"
xdotool key F1
wait_for 20 yields AUTORIZADO sql "select cupsefazsituacao from cupom" ||
  fail "no CF-e: $(sql "select cupsefazsituacao, cupsefazmens from cupom")"
sql "select cupsefazchave from cupom" | grep -Eq '^CFe[0-9]{44}$' || fail "no device key"
sql "select cupsefazxml from cupom" | grep -q '<Signature' || fail "the device's signed document was not kept"
wait_for 10 yields 1 extratos 'Extrato No. 000001' || fail "no receipt printed"
echo "ok: the sale's CF-e issued by the device, recorded and printed"

# F8, "Autorizado" ticked, Alt+S: the sale is the row; "Reimprimir" prints it again.
xdotool key F1
sleep 0.5
xdotool key F8
wait_for 10 visible 'DOCUMENTOS' || fail "no documents screen"
sleep 0.5
xdotool mousemove 652 131 click 1                  # Autorizado
xdotool key alt+s
sleep 1
xdotool mousemove 215 597 click 1                  # Reimprimir
wait_for 10 yields 2 extratos 'Extrato No. 000001' || fail "the receipt was not printed again"
echo "ok: reprinted from the documents screen"

xdotool mousemove 473 597 click 1                  # Cancelar
login 'Acesso Fiscal' FISCAL
wait_for 20 yields CANCELADOCANCELADO sql "select cupsefazsituacao || cupsta from cupom" ||
  fail "not cancelled: $(sql "select cupsefazsituacao, cupsefazmens from cupom")"
wait_for 10 yields 1 extratos 'SAT CANCELAMENTO' || fail "no cancellation receipt"
xdotool key Escape
wait_gone 10 'DOCUMENTOS' || fail "the documents screen stayed open"
echo "ok: cancelled from the documents screen, its receipt printed"
