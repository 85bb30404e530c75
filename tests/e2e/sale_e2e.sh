#!/usr/bin/env bash
# Whole-program test: a cashier sells. With the cash open, three products are scanned, the
# second line is cancelled with the demo supervisor, and the rows are checked in the database.
source "$(dirname "$0")/lib.sh" sale "$1"
scan() { xdotool type --delay 20 "$1"; xdotool key Return; }

sql "insert into abertura (abertinihorario, abertoperadcod, abertpdvcod, abertpdvnum) select now(), usucod, 1, '001' from usu where usuusuario = 'CAIXA'"
start_pos
login 'Acesso$' CAIXA
wait_for 10 yields LIVRE sql 'select estdes from estado' || fail "till not free"
sleep 0.5
scan 7891234000156
answer 'Mensagem de Confirmação' Escape    # "Nota legal?": Esc does not answer Yes
wait_for 10 yields 1 sql 'select count(*) from item' || fail "first line not sold"
scan 3X5
wait_for 10 yields 2 sql 'select count(*) from item' || fail "second line not sold"
scan 7895810000431
wait_for 10 yields 3 sql 'select count(*) from item' || fail "third line not sold"

xdotool key F4
login 'Acesso Fiscal' FISCAL
answer 'Item' 2 Return
wait_for 10 yields 1 sql 'select count(*) from item where itemcanchorario is not null' || fail "line not cancelled"

[ "$(sql "select string_agg(itemseq || ':' || itemprocod || ':' || itemqt::int || ':' || (itemcanchorario is not null), ',' order by itemseq) from item")" = \
  "1:1:1:false,2:5:3:true,3:33:1:false" ] || fail "lines: $(sql 'select itemseq, itemprocod, itemqt, itemcanchorario from item')"
[ "$(sql 'select cuptotal from cupom')" = "31.8900" ] || fail "total $(sql 'select cuptotal from cupom')"
[ "$(sql "select cupsta || estdes from cupom, estado")" = "ABERTOVENDA" ] || fail "receipt or state"
import -window root "${TMPDIR:-/tmp}/corvane-e2e-venda.png" 2>/dev/null || true
echo "ok: three lines sold, the second cancelled by the supervisor"

# Part paid, then given up: Ctrl+F4 on the payment screen with the supervisor cancels the receipt,
# its payment and the payment's cash movement, and frees the till.
xdotool key F5
wait_for 10 visible Pagamento || fail "no payment screen"
sleep 0.5
xdotool type --delay 30 "10,00"; xdotool key F1
wait_for 10 yields 1 sql 'select count(*) from pag' || fail "part payment not saved"
xdotool key Escape
answer 'Mensagem de Informação' Return      # "Pagamento já iniciado..."
sleep 0.3
xdotool key ctrl+F4
login 'Acesso Fiscal' FISCAL
wait_for 10 yields CANCELADO sql 'select cupsta from cupom' || fail "receipt not cancelled"
wait_gone 10 Pagamento || fail "the payment screen stayed open"
wait_for 10 yields LIVRE sql 'select estdes from estado' || fail "till not free: $(sql 'select estdes from estado')"
[ "$(sql 'select count(*) from pag where pagcanchorario is null')" = 0 ] || fail "payment not cancelled"
[ "$(sql "select count(*) from mv where mvtipo = 'VENDA' and mvcanchorario is null")" = 0 ] || fail "cash movement not cancelled"
grep -q 'COMPROVANTE DE CANCELAMENTO' "$work/impressora/impressora.txt" || fail "no cancellation voucher"
echo "ok: a part paid sale given up from the payment screen"

# A sale closed with CBOp checked: its NFC-e is signed, kept in the receipt, inside the official
# schema, and its signature verifies with the till's certificate alone.
scan 7891234000156
answer 'Mensagem de Confirmação' Escape
wait_for 10 yields 1 sql "select count(*) from cupom where cupsta = 'ABERTO'" || fail "no receipt open"
xdotool key F5
wait_for 10 visible Pagamento || fail "no payment screen"
sleep 0.5
xdotool type --delay 30 "100,00"; xdotool key F1
wait_for 15 yields FECHADO sql 'select cupsta from cupom order by cupcod desc limit 1' || fail "sale not closed"
wait_for 10 yields 1 sql "select count(*) from cupom where cupsefazxmlnaoautorizado is not null" || fail "no NFC-e kept"
sql "select cupsefazxmlnaoautorizado from cupom where cupsefazxmlnaoautorizado is not null" >"$work/nfce.xml"
schemas=$(cd "$(dirname "$0")/../../platform/nfce/schemas" && pwd)
xmllint --noout --schema "$schemas/nfe_v4.00.xsd" "$work/nfce.xml" 2>"$work/xmllint.txt" || fail "NFC-e outside the schema: $(cat "$work/xmllint.txt")"
openssl pkcs12 -in "$work/certificados/$serial.p12" -passin pass: -nokeys -clcerts 2>/dev/null | openssl x509 -outform der -out "$work/cert.der"
xmlsec1 --verify --enabled-key-data rsa --pubkey-cert-der "$work/cert.der" --id-attr:Id infNFe "$work/nfce.xml" >/dev/null 2>&1 ||
  fail "NFC-e signature does not verify"
[ "$(sql "select cupsefazchave from cupom where cupsefazxmlnaoautorizado is not null")" = "$(grep -o 'Id="NFe[0-9]*"' "$work/nfce.xml" | grep -o '[0-9]\{44\}')" ] ||
  fail "key column and document differ"
# No authority answered: the document went out in offline contingency.
[ "$(sql "select cupsefazsituacao from cupom where cupsefazxmlnaoautorizado is not null")" = CONTINGENCIA ] ||
  fail "status $(sql "select cupsefazsituacao from cupom where cupsefazxmlnaoautorizado is not null")"
grep -q '<tpEmis>9</tpEmis>' "$work/nfce.xml" || fail "not a contingency document"
echo "ok: a sale closed on the fiscal till keeps its signed NFC-e, in contingency without an authority"
