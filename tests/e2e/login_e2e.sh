#!/usr/bin/env bash
# Whole-program test: the real CorvanePDV under Xvfb on a copy of the demo shop, typed at with
# xdotool. An interrupted "DANFE" state ends "LIVRE" after the operator logs in; a second start
# only raises the first copy and creates nothing; a copy killed with SIGKILL does not block the
# next start.
source "$(dirname "$0")/lib.sh" login "$1"

sql "insert into abertura (abertinihorario, abertoperadcod, abertpdvcod, abertpdvnum) select now(), usucod, 1, '001' from usu where usuusuario = 'CAIXA'"
sql "update estado set estdes = 'DANFE'"

start_pos
login 'Acesso$' CAIXA
wait_for 15 yields LIVRE sql 'select estdes from estado' || fail "state is $(sql 'select estdes from estado'), not LIVRE"
n=$(xdotool search --onlyvisible --name "^CORVANE PDV$" | wc -l); [ "$n" = 1 ] || fail "expected one sale screen, found $n"

# A second start only raises the first copy.
stamp=$(stat -c %Y.%s "$work/pdv/conf.ini")
sleep 1.1
timeout 10 "$work/pdv/CorvanePDV" || fail "the second copy did not end at once"
n=$(xdotool search --onlyvisible --name "^CORVANE PDV$" | wc -l); [ "$n" = 1 ] || fail "the second copy opened a window ($n)"
[ "$(stat -c %Y.%s "$work/pdv/conf.ini")" = "$stamp" ] || fail "the second copy rewrote conf.ini"
kill -0 $app || fail "the first copy ended"

# A crashed copy leaves a stale lock that the next start takes over.
kill -9 $app; wait $app 2>/dev/null || true
sql "update estado set estdes = 'GAVETA'"
start_pos
login 'Acesso$' CAIXA
wait_for 15 yields LIVRE sql 'select estdes from estado' || fail "not freed after restart"
echo "ok: login, freeing, single instance and restart after SIGKILL"
