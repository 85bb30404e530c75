#!/usr/bin/env bash
# Whole-program test: sales closed on the fiscal till send their NFC-e to the fake tax
# authority (tools/fakesefaz) over mutual TLS. One is authorised and its DANFE printed. Then the
# till loses power (SIGKILL) at each step of a send: while the document is being built and
# sent, after the request reached the authority (which holds it unanswered, authorised or not),
# after the answer came but before the receipt's row is written (the write waits on a lock held
# by another session), and while a contingency document is written. Started again, the till is
# free; every receipt is closed, paid and "NAO ENVIADO" or "CONTINGENCIA" with its signed
# document kept for the next send, and the authority holds at most one authorised document per
# receipt. Then the documents screen (F8) sends them all: each ends authorised, once.
# E2E_SEED=n repeats a run's delays.
source "$(dirname "$0")/lib.sh" nfce "$1"
fake=$2

seed=${E2E_SEED:-$$}
RANDOM=$seed
echo "seed $seed"

scan() { xdotool type --delay 20 "$1"; xdotool key Return; }
ultimo() { sql "select max(cupcod) from cupom"; }
cupom() { sql "select $2 from cupom where cupcod = $1"; }
log_has() { grep -qE -- "$1" "$work/sefaz.log"; }
sem_resposta() { grep -cE 'held without answer|\(no answer\)' "$work/sefaz.log" || true; }
autorizacoes() { grep -cE 'authorisation [0-9]+ 100' "$work/sefaz.log" || true; }
registros() { ls "$work/sefaz/autorizadas" 2>/dev/null | wc -l; }

# The authority: its CA in the till's trust folder, the till's CSC in a file of its own; its
# scenarios are changed through a pipe held open for the whole run.
sql "select pdvcsc from pdv" >"$work/csc"
chmod 600 "$work/csc"
mkfifo "$work/sefaz.in"
exec 7<>"$work/sefaz.in"
"$fake" --dir "$work/sefaz" --trust-dir "$work/confianca" --csc-file "$work/csc" --id-csc "$(sql "select pdvidcsc from pdv")" \
  --ambiente 2 <"$work/sefaz.in" >"$work/sefaz.url" 2>"$work/sefaz.log" &
sefaz=$!
trap 'kill $sefaz 2>/dev/null || true; cleanup' EXIT
wait_for 10 test -s "$work/sefaz.url" || fail "the fake authority did not start: $(cat "$work/sefaz.log")"
sed -i "s|^servidor=.*|servidor=$(head -1 "$work/sefaz.url")\npasta_confianca=$work/confianca\ntempo_resposta_ms=8000|" \
  "$work/pdv/CorvanePDV.ini"
sefaz_do() { echo "$*" >&7; sleep 0.2; }

# Sells one product and pays it in cash (F5, R$ 100,00, F1): the sale closes and its NFC-e goes.
vender() {
  scan 7891234000156
  answer 'Mensagem de Confirmação' Escape    # "Nota legal?"
  wait_for 10 yields 1 sql "select count(*) from cupom where cupsta = 'ABERTO'" || fail "no receipt open"
  xdotool key F5
  wait_for 10 visible Pagamento || fail "no payment screen"
  sleep 0.5
  xdotool type --delay 30 "100,00"
  xdotool key F1
}
entrar() {
  start_pos
  login 'Acesso$' CAIXA
  wait_for 15 yields LIVRE sql 'select estdes from estado' || fail "till not free: $(sql 'select estdes from estado')"
  sleep 0.5
}
# After the kill and a restart: receipt $1 closed and paid, its document kept and unsettled (or,
# when $2 says so, possibly settled), at most one authorised document for it at the authority.
conferir() {
  local c=$1 s n
  entrar
  [ "$(cupom "$c" "cupsta || (cuppago >= cuptotal)")" = FECHADOtrue ] || fail "receipt $c: $(cupom "$c" "cupsta, cuppago, cuptotal")"
  s=$(cupom "$c" cupsefazsituacao)
  case "$s" in
  "NAO ENVIADO"|CONTINGENCIA) ;;
  AUTORIZADO) [ "${2:-}" = pode-autorizar ] || fail "receipt $c authorised though the kill came first" ;;
  *) fail "receipt $c: status $s" ;;
  esac
  if [ "$s" = CONTINGENCIA ]; then
    cupom "$c" cupsefazxml >"$work/cont.xml"
    grep -q '<tpEmis>9</tpEmis>' "$work/cont.xml" || fail "receipt $c: contingency row without a contingency document"
  fi
  n=$(cupom "$c" cupnum)
  [ "$(grep -l "<nNF>$n</nNF>" "$work/sefaz/autorizadas/"*.xml 2>/dev/null | wc -l)" -le 1 ] ||
    fail "two authorised documents for receipt $c"
  echo "  receipt $c found $s; the authority holds $(registros) document(s)"
}

sql "insert into abertura (abertinihorario, abertoperadcod, abertpdvcod, abertpdvnum) select now(), usucod, 1, '001' from usu where usuusuario = 'CAIXA'"
entrar

# 1. Authorised: the row, the protocol, the DANFE on the printer; the status window's picture
#    while the till waits for the answer.
sefaz_do delay 1500
vender
wait_for 10 log_has 'authorisation [0-9]+ 100' || fail "nothing reached the authority: $(cat "$work/sefaz.log")"
import -window root "${TMPDIR:-/tmp}/corvane-e2e-nfce-envio.png" 2>/dev/null || true
c=$(ultimo)
wait_for 15 yields AUTORIZADO cupom "$c" cupsefazsituacao || fail "not authorised: $(cupom "$c" "cupsefazsituacao, cupsefazmens")"
cupom "$c" cupsefazxml >"$work/proc.xml"
schemas=$(cd "$(dirname "$0")/../../platform/nfce/schemas" && pwd)
xmllint --noout --schema "$schemas/procNFe_v4.00.xsd" "$work/proc.xml" 2>"$work/xmllint.txt" || fail "nfeProc outside the schema: $(cat "$work/xmllint.txt")"
grep -q "<nProt>$(cupom "$c" cupsefazprotocolo)</nProt>" "$work/sefaz/autorizadas/$(cupom "$c" cupsefazchave | sed 's/^NFe//').xml" ||
  fail "protocol differs from the authority's"
grep -q 'DANFE NFC-e' "$work/impressora/impressora.txt" || fail "no DANFE printed"
grep -q 'EMITIDA EM CONTINGÊNCIA' "$work/impressora/impressora.txt" && fail "an authorised sale printed as contingency"
wait_for 10 yields LIVRE sql 'select estdes from estado' || fail "till not free after the sale"
xdotool key F1
sefaz_do delay 0
echo "ok: a sale authorised by the authority, its DANFE printed"

# 2. Killed at a random moment of the send, once the sale is closed (the authority takes
#    300 ms to answer).
sefaz_do delay 300
for _ in 1 2 3; do
  vender
  c=$(ultimo)
  wait_for 15 yields FECHADO cupom "$c" cupsta || fail "sale not closed"
  crash "0 450"
  conferir "$c" pode-autorizar
done
sefaz_do delay 0
echo "ok: killed while sending"

# 3. Killed after the request reached the authority, which holds it: once not authorised
#    (hang), once authorised without answering (timeout).
for cenario in hang timeout; do
  sefaz_do scenario "$cenario"
  antes=$(sem_resposta)
  vender
  c=$(ultimo)
  wait_for 15 yields $(( antes + 1 )) sem_resposta || fail "the request did not arrive ($cenario)"
  kill_pos
  echo "  killed after the request arrived ($cenario)"
  conferir "$c"
  [ "$(cupom "$c" "length(cupsefazxmlnaoautorizado) > 0")" = t ] || fail "receipt $c lost its document"
done
echo "ok: killed after the request left"

# 4. Killed with the answer in hand: frozen while it waits (the authority delays its answer) and
#    killed once the answer has been sent, so the answer lies unread in its socket; then, killed
#    while its write of the answer waits on a lock another session holds on the receipt's row:
#    a statement already sent still ends in the server, so that row may end authorised.
sefaz_do delay 2000
antes=$(autorizacoes)
vender
wait_for 15 yields $(( antes + 1 )) autorizacoes || fail "nothing reached the authority"
kill -STOP $app
sleep 2.5
kill_pos
c=$(ultimo)
echo "  killed with the answer unread"
conferir "$c"
vender
c=$(ultimo)
wait_for 15 yields FECHADO cupom "$c" cupsta || fail "sale not closed"
PGAPPNAME=e2e_lock psql -qd "$db" -c "begin; select 1 from cupom where cupcod = $c for update; select pg_sleep(60); commit" >/dev/null 2>&1 &
wait_for 10 yields 1 num "select count(*) from pg_stat_activity where application_name = 'e2e_lock' and wait_event = 'PgSleep'" || fail "the lock was not taken"
wait_for 15 yields 1 num "select count(*) from pg_stat_activity where datname = current_database() and wait_event_type = 'Lock'" ||
  fail "the till did not wait to write the answer"
kill_pos
sql "select pg_terminate_backend(pid) from pg_stat_activity where application_name = 'e2e_lock'" >/dev/null
wait_for 10 yields 0 num "select count(*) from pg_stat_activity where datname = current_database() and backend_type = 'client backend' and pid <> pg_backend_pid()" ||
  fail "the killed program's session did not end"
echo "  killed while writing the answer"
sefaz_do delay 0
conferir "$c" pode-autorizar
echo "ok: killed after the answer"

# 5. The authority refuses connections: contingency, killed while its document is written.
sefaz_do default refuse
vender
c=$(ultimo)
crash "200 1500"
conferir "$c"
sefaz_do default batch104
echo "ok: killed in contingency"

# Every document the authority authorised is one receipt's, and the till still sells.
vender
c=$(ultimo)
wait_for 15 yields AUTORIZADO cupom "$c" cupsefazsituacao || fail "the till no longer sells: $(cupom "$c" "cupsefazsituacao, cupsefazmens")"
echo "ok: the next sale is authorised"

# The documents screen (F8) lists what the kills left unsettled; each is sent from it in turn
# (Alt+S selects, Alt+E sends the current row, the first). Those the authority already holds are
# found there and recorded; in the end every receipt is authorised, once.
pendentes() { num "select count(*) from cupom where cupsta = 'FECHADO' and cupsefazsituacao <> 'AUTORIZADO'"; }
xdotool key F1
sleep 0.5
xdotool key F8
wait_for 10 visible 'DOCUMENTOS' || fail "no documents screen"
sleep 0.5
xdotool key alt+s
n=$(pendentes)
[ "$n" -gt 0 ] || fail "the kills left nothing to send"
for _ in $(seq "$n"); do
  antes=$(pendentes)
  xdotool key alt+e
  wait_for 15 yields $(( antes - 1 )) pendentes || fail "a row was not settled from the screen: $(sql "select cupcod, cupsefazsituacao, cupsefazmens from cupom where cupsefazsituacao <> 'AUTORIZADO'")"
done
xdotool key Escape
wait_gone 10 'DOCUMENTOS' || fail "the documents screen stayed open"
[ "$(registros)" = "$(num "select count(*) from cupom where cupsta = 'FECHADO'")" ] ||
  fail "the authority holds $(registros) documents for $(num "select count(*) from cupom where cupsta = 'FECHADO'") receipts"
[ "$(sql "select count(distinct cupsefazchave) from cupom where cupsefazsituacao = 'AUTORIZADO'")" = "$(registros)" ] ||
  fail "receipts and authorised keys differ"
echo "ok: $n unsettled receipts sent from the documents screen, one authorised document each"
