#!/usr/bin/env bash
# Whole-program test: card payments through the TEF client, the PayGo Web emulator library in
# place of the vendor's, with the till losing power (SIGKILL) on either side of a card's
# approval. Killed after the acquirer approved but before the till stored the payment, the
# approval is undone when the client next speaks to the acquirer; killed after the payment was
# stored but before it was confirmed, it is confirmed as the till starts again. The sale then
# closes with exactly the card payments the acquirer holds as confirmed.
source "$(dirname "$0")/lib.sh" tef "$1"
emulador=$2
tef=$work/tef
mkdir -p "$tef"
printf '\n[TEF]\nbiblioteca=%s\npasta=%s\n' "$emulador" "$tef" >>"$work/pdv/CorvanePDV.ini"
sql "update pdv set pdvusatef = 'S', pdvtefrede = 'REDE'"
sql "insert into abertura (abertinihorario, abertoperadcod, abertpdvcod, abertpdvnum) select now(), usucod, 1, '001' from usu where usuusuario = 'CAIXA'"

emulador_conf() { printf 'atraso_ms=0\nleituras_pinpad=1\n%s\n' "${1:-}" >"$tef/emulador.ini"; }
# The acquirer's record: transactions of a kind with a status (confirmed, undone).
acquirer() { grep -P "kind=$1\t" "$tef/transacoes.log" 2>/dev/null | grep -c -P "status=$2(\t|$)" || true; }
cupom() { sql "select $1 from cupom order by cupcod desc limit 1"; }
card_payment() {   # 10,00 by debit card (F5: every choice preset, the pin pad reads at once)
  wait_for 10 visible Pagamento || fail "no payment screen"
  sleep 0.3
  xdotool type --delay 20 "10,00"
  xdotool key F5
}
relogin() {
  start_pos
  login 'Acesso$' CAIXA
  wait_gone 15 'Acesso' || fail "the login did not close"
}

emulador_conf
start_pos
login 'Acesso$' CAIXA
wait_gone 15 'Acesso' || fail "the login did not close"
sleep 0.5
xdotool type --delay 20 7891234000156; xdotool key Return   # 27,90
answer 'Mensagem de Confirmação' Escape                       # "Nota legal?": no
wait_for 10 yields 1 num "select count(*) from item" || fail "the line was not sold"
xdotool key F5

echo "1. killed with the approval on its way to the till"
emulador_conf "atraso_aprovacao_ms=30000"
card_payment
wait_for 15 test -s "$tef/pendente.txt" || fail "the acquirer did not approve"
kill_pos
[ "$(num 'select count(*) from pag')" = 0 ] || fail "a payment stored for an approval the till never had"
[ "$(num 'select count(*) from teftrn')" = 0 ] || fail "a card transaction stored"

echo "2. the next card payment settles it first"
emulador_conf
relogin
card_payment
wait_for 15 yields 1 num "select count(*) from pag where pagtefnsu is not null" || fail "the card payment was not stored"
wait_for 10 yields CONFIRMADA sql "select tefsituacao from teftrn" || fail "the card payment was not confirmed"
[ "$(acquirer sale undone)" = 1 ] || fail "the approval the till never had was not undone: $(cat "$tef/transacoes.log")"
[ "$(acquirer sale confirmed)" = 1 ] || fail "the new approval was not confirmed"

echo "3. killed with the stored payment waiting for its confirmation"
emulador_conf "atraso_confirmacao_ms=30000"
card_payment
wait_for 15 yields 2 num "select count(*) from teftrn" || fail "the second card payment was not stored"
test -s "$tef/pendente.txt" || fail "the acquirer holds nothing pending"
kill_pos
[ "$(acquirer sale confirmed)" = 1 ] || fail "the acquirer heard the confirmation"
[ "$(num 'select count(*) from pag')" = 2 ] || fail "the stored payment was lost"

echo "4. confirmed as the till starts again"
emulador_conf
relogin
wait_for 15 yields 0 num "select count(*) from teftrn where tefsituacao <> 'CONFIRMADA'" || fail "the stored payment was not confirmed at the start"
[ "$(acquirer sale confirmed)" = 2 ] || fail "the acquirer does not hold the second payment as confirmed"
grep -q 'confirmation=12833' "$tef/transacoes.log" || fail "not confirmed with the pending-transaction status"

echo "5. the rest in cash closes the sale"
wait_for 10 visible Pagamento || fail "the payment screen did not come back"
sleep 0.3
xdotool key F1
wait_for 20 yields FECHADO cupom cupsta || fail "the sale did not close"
[ "$(sql "select cuppago = cuptotal from cupom")" = t ] || fail "paid $(cupom cuppago) of $(cupom cuptotal)"
[ "$(num "select count(*) from pag where pagfintipo = 'TEF' and pagcanchorario is null")" = 2 ] || fail "card payments in the receipt"
[ "$(acquirer sale confirmed)" = 2 ] && [ "$(acquirer sale undone)" = 1 ] || fail "the acquirer's record: $(cat "$tef/transacoes.log")"
# Both cards' vouchers, though each was approved in a program that was then killed.
for nsu in $(sql "select trim(pagtefnsu) from pag where pagfintipo = 'TEF'"); do
  wait_for 10 grep -q "NSU $nsu" "$work/impressora/impressora.txt" || fail "no voucher of NSU $nsu"
done
echo "ok: an approval never stored was undone, a stored one confirmed, the sale closed with the acquirer's cards"
