#!/usr/bin/env bash
# Whole-program test: the till loses power (SIGKILL) in the middle of a sale and is started
# again, at four moments: scanning a line, cancelling a line, a part payment, the last payment.
# Each moment is hit several times, so that the kill falls on both sides of the write: at a
# random delay after the key that performs the step, while the step's write waits on a lock
# held by another session (a transaction cut there never commits), or with the program frozen
# before it handles the key. Whichever side it fell on, the database holds a whole sale at the
# moment of the kill, the operator's next login takes exactly that sale up again, and it ends
# with one payment row and one cash movement per payment made, the receipt closed once and
# numbered once. E2E_SEED=n repeats a run's delays.
source "$(dirname "$0")/lib.sh" recovery "$1"

seed=${E2E_SEED:-$$}
RANDOM=$seed
echo "seed $seed"

A=7891234000156       # first line of every sale, 27,90
B=7891234000224 B_VL=8.49
C=7895810000431 C_VL=3.99   # the line sold after the restart

scan() { xdotool type --delay 20 "$1"; xdotool key Return; }
eq() { [ "$(sql "select ($1)::numeric = ($2)::numeric")" = t ]; }   # money as numbers
estado() { sql 'select estdes from estado'; }
cupom() { sql "select $1 from cupom where cupcod = $c"; }
count_items() { num "select count(*) from item where itemcupcod = $c ${1:-}"; }
count_pags() { num "select count(*) from pag where pagcupcod = $c"; }
# Lines of receipt $c in order, as seq:product:cancelled.
lines() { sql "select string_agg(itemseq || ':' || itemprocod || ':' || (itemcanchorario is not null), ',' order by itemseq) from item where itemcupcod = $c"; }
till_free() { wait_for 10 yields t sql "select estdes in ('LIVRE', 'GAVETA') from estado"; }

relogin() {
  start_pos
  login 'Acesso$' CAIXA
  wait_gone 15 'Acesso' || fail "the login did not close"
  sleep 0.5
}

# What the database must hold for receipt $c at any moment, whatever was cut short: its total is
# its lines not cancelled, lines are numbered 1..n, what was paid and the change are its
# payments', every payment has one cash movement of its amount, and a closed receipt is paid and
# numbered. Fails naming the broken ones.
consistent() {   # consistent WHEN
  local b
  b=$(sql "select concat_ws(' ',
      case when coalesce(cuptotal, 0) <> lin then 'cuptotal=' || coalesce(cuptotal, 0) || '<>lines=' || lin end,
      case when (select count(*) <> count(distinct itemseq) or count(*) <> coalesce(max(itemseq), 0) from item where itemcupcod = cupcod)
           then 'itemseq=' || (select string_agg(itemseq::text, ',' order by itemcod) from item where itemcupcod = cupcod) end,
      case when coalesce(cuppago, 0) <> (select coalesce(sum(pagpago), 0) from pag where pagcupcod = cupcod)
           then 'cuppago=' || coalesce(cuppago, 0) || '<>payments' end,
      case when coalesce(cuptroco, 0) <> (select coalesce(sum(pagtroco), 0) from pag where pagcupcod = cupcod) then 'cuptroco<>payments' end,
      case when exists (select 1 from pag where pagcupcod = cupcod and
                        ((select count(*) from mv where mvpagcod = pagcod and mvtipo = 'VENDA') <> 1
                         or (select sum(mvvalor) from mv where mvpagcod = pagcod and mvtipo = 'VENDA') <> pagvalor))
           then 'mv<>payments' end,
      case when cupsta = 'FECHADO' and (cupnum is null or coalesce(cuppago, 0) < cuptotal) then 'closed-unpaid-or-unnumbered' end,
      case when cupsta not in ('ABERTO', 'FECHADO') then 'cupsta=' || cupsta end)
    from cupom, lateral (select coalesce(sum(itemvltotal), 0) as lin from item where itemcupcod = cupcod and itemcanchorario is null) l
    where cupcod = $c")
  [ -z "$b" ] || fail "receipt $c $1: $b"
}

# A new sale of A and B on a free till (the previous sale's summary waits for F1).
sell_two() {
  xdotool key F1
  sleep 0.3
  scan $A
  answer 'Mensagem de Confirmação' Escape    # "Nota legal?": no
  wait_for 10 yields 1 num "select count(*) from item where itemcupcod = (select max(cupcod) from cupom)" || fail "line A not sold"
  c=$(sql 'select max(cupcod) from cupom')
  [ "$(num "select count(*) from cupom where cupsta <> 'FECHADO'")" = 1 ] || fail "another receipt open"
  if [ "${1:-}" != one ]; then
    scan $B
    wait_for 10 yields 2 count_items || fail "line B not sold"
  fi
}
# Ways to pay the rest with the amount the payment screen offers.
in_cash() { xdotool key F1; }
by_pos_credit() { xdotool key F3; answer 'Cobrança' Return; }   # first offer: at sight
by_pix() { xdotool key F7; }
pay_rest() {   # pay_rest [PAY]
  visible Pagamento || { xdotool key F5; wait_for 10 visible Pagamento || fail "no payment screen"; }
  sleep 0.3
  ${1:-in_cash}
  wait_for 10 yields FECHADO cupom cupsta || fail "receipt $c not closed"
  wait_gone 10 Pagamento || fail "the payment screen stayed open"
}
part_payment() {   # 10,00 in cash
  xdotool key F5
  wait_for 10 visible Pagamento || fail "no payment screen"
  sleep 0.3
  xdotool type --delay 20 "10,00"
  xdotool key F1
}
# After the sale: consistent, the till free, no receipt left open.
closed() {
  consistent "after closing"
  till_free || fail "state $(estado) after closing"
  [ "$(num "select count(*) from cupom where cupsta <> 'FECHADO'")" = 0 ] || fail "a receipt left open"
}

# Scanning: killed while line B is being sold.
kill_scanning() {   # kill_scanning KILL
  sell_two one
  arm "$1"
  scan $B
  crash "$1"
  local n total
  n=$(count_items)
  echo "  at the kill: $n lines"
  case $n in 1|2) ;; *) fail "$n lines after the kill" ;; esac
  [ "$(estado)" = VENDA ] || fail "state $(estado) with a sale in hand"
  consistent "at the kill"
  total=$(cupom cuptotal)

  relogin
  [ "$(estado)" = VENDA ] || fail "the sale was not taken up: state $(estado)"
  # The screen holds the database's lines and total: the next line follows the last number
  # and adds to the saved total, in the same receipt; a restored line can be cancelled.
  scan $C
  wait_for 10 yields $(( n + 1 )) count_items || fail "line C not sold after the restart"
  local want="1:1:false,2:33:false"
  if [ "$n" = 2 ]; then want="1:1:false,2:2:false,3:33:false"; fi
  [ "$(lines)" = "$want" ] || fail "lines $(lines), expected $want"
  eq "$(cupom cuptotal)" "$total + $C_VL" || fail "total $(cupom cuptotal) is not $total + $C_VL"
  [ "$(num "select count(*) from cupom where cupcod > $c")" = 0 ] || fail "a new receipt was opened"
  xdotool key F4
  login 'Acesso Fiscal' FISCAL
  answer 'Item' "$n" Return
  wait_for 10 yields 1 count_items 'and itemcanchorario is not null' || fail "restored line $n not cancelled"
  [ "$(num "select itemseq from item where itemcupcod = $c and itemcanchorario is not null")" = "$n" ] || fail "wrong line cancelled: $(lines)"
  consistent "after the restart"
  pay_rest
  closed
}

# Cancelling: killed while line 1's cancellation is being saved.
kill_cancelling() {   # kill_cancelling KILL
  sell_two
  xdotool key F4
  login 'Acesso Fiscal' FISCAL
  wait_for 10 visible Item || fail "no Item dialog"
  arm "$1"
  answer 'Item' 1 Return
  crash "$1"
  local cancelado stamp
  cancelado=$(count_items 'and itemcanchorario is not null')
  echo "  at the kill: $cancelado lines cancelled"
  case $cancelado in 0|1) ;; *) fail "$cancelado lines cancelled" ;; esac
  consistent "at the kill"
  stamp=$(sql "select itemcanchorario from item where itemcupcod = $c and itemseq = 1")

  relogin
  [ "$(estado)" = VENDA ] || fail "the sale was not taken up: state $(estado)"
  # Line 1 again: refused when its cancellation was saved (the screen knows it), done otherwise.
  xdotool key F4
  login 'Acesso Fiscal' FISCAL
  answer 'Item' 1 Return
  if [ "$cancelado" = 1 ]; then
    wait_for 10 visible 'Mensagem de Informação' || fail "a restored cancellation was not known"
    xdotool key Return
    wait_gone 10 'Mensagem de Informação' || fail "the message stayed"
    [ "$(sql "select itemcanchorario from item where itemcupcod = $c and itemseq = 1")" = "$stamp" ] || fail "cancellation rewritten"
  else
    wait_for 10 yields 1 count_items 'and itemcanchorario is not null' || fail "line 1 not cancelled after the restart"
  fi
  eq "$(cupom cuptotal)" "$B_VL" || fail "total $(cupom cuptotal) after cancelling line 1"
  scan $C
  wait_for 10 yields 3 count_items || fail "line C not sold after the restart"
  [ "$(lines)" = "1:1:true,2:2:false,3:33:false" ] || fail "lines $(lines)"
  eq "$(cupom cuptotal)" "$B_VL + $C_VL" || fail "total $(cupom cuptotal)"
  consistent "after the restart"
  pay_rest
  closed
}

# Paying: killed while a part payment of 10,00 is being saved; after the restart the payment
# screen is back and the rest is paid with PAY.
kill_part_payment() {   # kill_part_payment KILL PAY
  sell_two
  arm "$1"
  part_payment
  crash "$1"
  local pagos pago total
  pagos=$(count_pags)
  echo "  at the kill: $pagos payments"
  case $pagos in 0|1) ;; *) fail "$pagos payments for one key" ;; esac
  [ "$(estado)" = PAGAMENTO ] || fail "state $(estado) with the payment screen open"
  consistent "at the kill"

  relogin
  wait_for 10 visible Pagamento || fail "the payment screen did not come back"
  [ "$(cupom cupsta)" = ABERTO ] || fail "receipt not open"
  pago=$(num "select cuppago from cupom where cupcod = $c")
  total=$(cupom cuptotal)
  pay_rest "$2"
  # The screen offered exactly what was left: one more payment, no change, nothing twice.
  [ "$(count_pags)" = $(( pagos + 1 )) ] || fail "$(count_pags) payments, expected $(( pagos + 1 ))"
  eq "(select pagpago from pag where pagcupcod = $c order by pagseq desc limit 1)" "$total - $pago" || fail "the rest paid was not $total - $pago"
  eq "$(cupom cuptroco)" 0 || fail "change on an exact payment"
  eq "$(cupom cuppago)" "$total" || fail "paid $(cupom cuppago) of $total"
  closed
}

# Paying the last amount (PIX, what the screen offers): killed while the payment and the
# closing are being saved.
kill_last_payment() {   # kill_last_payment KILL
  sell_two
  part_payment
  wait_for 10 yields 1 count_pags || fail "part payment not saved"
  sleep 0.3
  arm "$1"
  xdotool key F7
  crash "$1"
  local sta pagos
  sta=$(cupom cupsta)
  pagos=$(count_pags)
  echo "  at the kill: $sta, $pagos payments, state $(estado)"
  case $pagos in 1|2) ;; *) fail "$pagos payments after the last key" ;; esac
  consistent "at the kill"

  relogin
  if [ "$sta" = FECHADO ] || [ "$pagos" = 2 ]; then
    # Closed, or paid in full, before the program stopped: only the closing and its end are
    # left, with no payment screen to take another payment.
    wait_for 10 yields FECHADO cupom cupsta || fail "receipt not closed"
    till_free || fail "state $(estado) with the receipt closed"
    sleep 0.5
    ! visible Pagamento || fail "payment screen for a paid receipt"
  else
    wait_for 10 visible Pagamento || fail "the payment screen did not come back"
    sleep 0.3
    xdotool key F7    # the payment never reached the database: the cashier takes it again
    wait_for 10 yields FECHADO cupom cupsta || fail "receipt not closed"
    wait_gone 10 Pagamento || fail "the payment screen stayed open"
  fi
  [ "$(count_pags)" = 2 ] || fail "$(count_pags) payments, expected 2"
  eq "$(cupom cuppago)" "$(cupom cuptotal)" || fail "paid is not the total"
  closed
}

sql "insert into abertura (abertinihorario, abertoperadcod, abertpdvcod, abertpdvnum) select now(), usucod, 1, '001' from usu where usuusuario = 'CAIXA'"
start_pos
login 'Acesso$' CAIXA
wait_for 10 yields LIVRE estado || fail "till not free"
sleep 0.5

# Each moment: once before the write, then at random early and late delays.
sales=0
run() { sales=$(( sales + 1 )); echo "$*"; "$@"; }
run kill_scanning "wait:lock table pro in access exclusive mode"   # the product is read first
run kill_scanning "0 60"
run kill_scanning "60 800"
run kill_scanning "wait:select from cupom for update"   # the line saved, its total waiting
run kill_cancelling frozen      # the cancellation's first statement is its write
run kill_cancelling "0 60"
run kill_cancelling "60 800"
run kill_cancelling "wait:select from cupom for update"
run kill_part_payment "wait:lock table pag in share mode" in_cash
run kill_part_payment "0 60" by_pos_credit
run kill_part_payment "60 800" by_pix
run kill_last_payment "wait:lock table pag in share mode"   # the payment lost
run kill_last_payment "wait:select from pdv for update"     # paid, the closing lost
run kill_last_payment "0 40"
run kill_last_payment "40 600"

# The whole day: every receipt closed once with its own number, one of the two counters
# (fiscal documents while CBOp is checked, other documents while not) moved once per receipt,
# and the cash movements are the sales.
[ "$(sql "select count(*) filter (where cupsta = 'FECHADO') || '/' || count(*) from cupom")" = "$sales/$sales" ] ||
  fail "closed/all receipts $(sql "select count(*) filter (where cupsta = 'FECHADO') || '/' || count(*) from cupom") for $sales sales"
[ "$(num "select count(distinct (cupopnfcod, cupnum)) from cupom")" = $sales ] || fail "receipt numbers repeated"
[ "$(num 'select coalesce(pdvseqdoc, 0) + coalesce(pdvseqnf, 0) from pdv')" = $sales ] ||
  fail "document counters $(sql 'select pdvseqdoc, pdvseqnf from pdv') for $sales receipts"
eq "(select sum(mvvalor) from mv where mvtipo = 'VENDA')" "(select sum(cuptotal) from cupom)" || fail "the day's cash movements are not its sales"
echo "ok: $sales sales killed while scanning, cancelling and paying came back whole and closed once"
