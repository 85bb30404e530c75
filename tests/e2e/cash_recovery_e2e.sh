#!/usr/bin/env bash
# Whole-program test: the till loses power (SIGKILL) while a supervisor settles the cash
# (Ctrl+F1, F5, F4, Yes). Settling writes the closing movement, the end of the period and the
# settling of every movement of the period. The kill falls while one of these writes waits on a
# lock held by another session, at a random delay after the Yes, or with the program frozen
# before it handles the Yes. After the restart the period is either closed whole or open with
# nothing of the closing; an open one is settled again from the menu and then closes whole.
# E2E_SEED=n repeats a run's delays.
source "$(dirname "$0")/lib.sh" cash_recovery "$1"

seed=${E2E_SEED:-$$}
RANDOM=$seed
echo "seed $seed"

usu() { num "select usucod from usu where usuusuario = '$1'"; }
CAIXA=$(usu CAIXA) FISCAL=$(usu FISCAL)

# A cash period opened by FISCAL for CAIXA: a float of 100,00, a card sale of 50,00 and a
# withdrawal of 20,00; its balance is 130,00.
new_period() {
  p=$(sql "insert into abertura (abertpdvcod, abertpdvnum, abertinihorario, abertinifiscalcod, abertoperadcod)
           values (1, '001', now(), $FISCAL, $CAIXA) returning abertcod" | head -1)
  sql "insert into mv (mvpdvcod, mvpdvnum, mvabertcod, mvcadhorario, mvtipo, mvvalor, mvoperadcod, mvfiscalcod,
                       mvfincod, mvfindes, mvfintipo, mvfinindice)
       values (1, '001', $p, now(), 'ABERTURA', 100, $CAIXA, $FISCAL, null, null, null, null),
              (1, '001', $p, now(), 'VENDA', 50, $CAIXA, null, 3, 'CARTAO', 'CC', '03'),
              (1, '001', $p, now(), 'SANGRIA', 20, $CAIXA, $FISCAL, 1, 'DINHEIRO', 'DH', '01')" >/dev/null
}

# The period is one of two things; prints "closed" or "open", fails on anything in between.
whole() {   # whole WHEN
  local b
  b=$(sql "select concat_ws(' ',
      case when fim and (select count(*) from mv where mvabertcod = $p and mvtipo = 'FECHAMENTO') <> 1 then 'closed-without-one-closing' end,
      case when fim and coalesce(abertfimfiscalcod, 0) <> $FISCAL then 'abertfimfiscalcod=' || coalesce(abertfimfiscalcod, 0) end,
      case when fim and (select mvvalor from mv where mvabertcod = $p and mvtipo = 'FECHAMENTO' limit 1) <> 130 then 'closing-value' end,
      case when fim and exists (select 1 from mv where mvabertcod = $p and (mvdtacerto is null or mvacertofiscalcod is distinct from $FISCAL))
           then 'closed-unsettled' end,
      case when not fim and exists (select 1 from mv where mvabertcod = $p and mvtipo = 'FECHAMENTO') then 'open-with-its-closing' end,
      case when not fim and abertfimfiscalcod is not null then 'open-with-abertfimfiscalcod' end,
      case when not fim and exists (select 1 from mv where mvabertcod = $p and (mvdtacerto is not null or mvacertofiscalcod is not null))
           then 'open-settled' end)
    from abertura, lateral (select abertfimhorario is not null as fim) f
    where abertcod = $p")
  [ -z "$b" ] || fail "period $p $1: $b"
  [ "$(num "select count(*) from abertura where abertcod = $p and abertfimhorario is not null")" = 1 ] && echo closed || echo open
}

# The program started and CAIXA logged in.
started() {
  start_pos
  login 'Acesso$' CAIXA
  wait_gone 15 'Acesso' || fail "the login did not close"
  sleep 0.5
}
# The supervisor settles from the menu: Ctrl+F1, F5 (the menu offers the closing), F4; the
# confirmation waits for its answer.
to_settling() {
  xdotool key ctrl+F1
  login 'Acesso Fiscal' FISCAL
  wait_for 10 visible 'Menu Fiscal' || fail "no general menu"
  sleep 0.3
  xdotool key F5
  wait_for 10 visible 'Fechamento' || fail "F5 did not open the closing screen"
  sleep 0.5
  xdotool key F4
  wait_for 10 visible 'Mensagem de Confirmação' || fail "settling asked nothing"
  sleep 0.3
}
yes_key() { xdotool key alt+s; }

settle_killed() {   # settle_killed KILL
  new_period
  started
  to_settling
  arm "$1"
  yes_key
  crash "$1"
  local at
  at=$(whole "at the kill")
  echo "  at the kill: $at"

  started
  if [ "$at" = open ]; then
    # Still open: the menu offers the closing again and it settles the period whole.
    to_settling
    yes_key
    wait_for 10 visible 'Mensagem de Informação' || fail "no message after settling again"
    [ "$(whole "after settling again")" = closed ] || fail "period $p not closed after settling again"
    xdotool key Return
    wait_gone 10 'Fechamento' || fail "the closing screen stayed open"
  fi
  [ "$(num "select count(*) from abertura where abertfimhorario is null")" = 0 ] || fail "a period is open"
  [ "$(num "select count(*) from mv where mvdtacerto is null")" = 0 ] || fail "movements left unsettled"
  kill_pos
}

rounds=0
run() { rounds=$(( rounds + 1 )); echo "$*"; "$@"; }
run settle_killed frozen
run settle_killed "wait:lock table mv in share mode"                                                  # the closing movement
run settle_killed "wait:select from abertura where abertfimhorario is null for no key update"          # the period's end
run settle_killed "wait:select from mv where mvtipo = 'ABERTURA' and mvdtacerto is null for no key update"   # the settling
run settle_killed "0 80"
run settle_killed "80 800"

[ "$(num "select count(*) from abertura where abertfimhorario is not null")" = $rounds ] || fail "not every period closed"
[ "$(num "select count(*) from mv where mvtipo = 'FECHAMENTO'")" = $rounds ] || fail "closing movements are not one per period"
echo "ok: $rounds settlings killed midway left each period whole, and each open one settled again"
