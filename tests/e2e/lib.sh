# Shared by the whole-program tests: a copy of the demo shop, the program in a folder of its
# own with its ini file, a virtual X server with a window manager, and xdotool helpers.
# Sourced by each test with: source "$(dirname "$0")/lib.sh" NAME PROGRAM
set -euo pipefail
: "${CORVANE_DEMO_TEMPLATE_DB:?run through ./test}"
e2e_name=$1
e2e_bin=$2
db=e2e_${e2e_name}_$$
work=$(mktemp -d)
xvfb=; wm=; app=
cleanup() {
  kill -9 $app 2>/dev/null || true
  wait $app 2>/dev/null || true
  kill $wm $xvfb 2>/dev/null || true
  psql -qd postgres -c "drop database if exists $db with (force)" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; import -window root "${TMPDIR:-/tmp}/corvane-e2e-fail.png" 2>/dev/null || true; exit 1; }
sql() { psql -qAtd "$db" -c "$1"; }
wait_for() {   # wait_for SECONDS COMMAND...
  local t=$(( $1 * 10 )); shift
  for _ in $(seq "$t"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}
# Types a login into the dialog whose title starts with TITLE (Enter moves to the next field).
login() {   # login TITLE USER
  wait_for 20 xdotool search --name "^$1" || fail "no $1 dialog"
  sleep 0.3
  xdotool type --delay 30 "$2"; xdotool key Return
  xdotool type --delay 30 1234; xdotool key Return Return
}
answer() {   # answer TITLE KEY...
  wait_for 10 xdotool search --name "^$1" || fail "no $1 window"
  sleep 0.3
  shift
  xdotool key "$@"
}
# COMMAND prints VALUE; for wait_for, which runs it again on each try (a "$(...)" argument
# would be read once, before the wait).
yields() { [ "$("${@:2}")" = "$1" ]; }   # yields VALUE COMMAND...
visible() { xdotool search --onlyvisible --name "^$1" >/dev/null 2>&1; }   # visible TITLE
wait_gone() {   # wait_gone SECONDS TITLE
  local t=$(( $1 * 10 ))
  for _ in $(seq "$t"); do visible "$2" || return 0; sleep 0.1; done
  return 1
}
num() { sql "select coalesce(($1), 0)"; }   # num SQL: one number, 0 when NULL
# How a run kills the program, given as KILL:
#   "LO HI"      after a delay drawn in [LO, HI) ms following the key that performs the step;
#   "wait:SQL"   while the step's write waits on a lock that SQL takes in another session;
#   "frozen"     stopped before the key, so that the key is never handled.
arm() {   # arm KILL: before the key
  case $1 in
  frozen) kill -STOP $app ;;
  wait:*)
    PGAPPNAME=e2e_lock psql -qd "$db" -c "begin; ${1#wait:}; select pg_sleep(60); commit" >/dev/null 2>&1 &
    wait_for 10 yields 1 num "select count(*) from pg_stat_activity where application_name = 'e2e_lock' and wait_event = 'PgSleep'" ||
      fail "the lock was not taken" ;;
  esac
}
crash() {   # crash KILL: after the key
  case $1 in
  wait:*)
    wait_for 10 yields 1 num "select count(*) from pg_stat_activity where datname = current_database() and wait_event_type = 'Lock'" ||
      fail "the step did not wait for the lock"
    kill_pos
    sql "select pg_terminate_backend(pid) from pg_stat_activity where application_name = 'e2e_lock'" >/dev/null
    echo "  killed while the write waited on ${1#wait:}" ;;
  frozen)
    kill_pos
    echo "  killed before the key was handled" ;;
  *)
    local lo hi ms
    read -r lo hi <<<"$1"
    ms=$(( lo + RANDOM % (hi - lo) ))
    sleep "$(( ms / 1000 )).$(printf %03d $(( ms % 1000 )))"
    kill_pos
    echo "  killed ${ms} ms after the key" ;;
  esac
  # A statement already sent still ends in the server; read nothing before it has.
  wait_for 10 yields 0 num "select count(*) from pg_stat_activity where datname = current_database() and backend_type = 'client backend' and pid <> pg_backend_pid()" ||
    fail "the killed program's session did not end"
}
start_pos() { "$work/pdv/CorvanePDV" & app=$!; }
# A power cut: the program ends at once, losing whatever it had not yet saved.
kill_pos() { kill -9 $app 2>/dev/null || true; wait $app 2>/dev/null || true; }

psql -qd postgres -c "create database $db template $CORVANE_DEMO_TEMPLATE_DB"
sql "update pdv set pdvimpressoranfce = 'sim:$work/impressora'"
mkdir -p "$work/pdv"
cp "$e2e_bin" "$work/pdv/CorvanePDV"
# The till signs its NFC-e with a stand-in certificate made for the run; no authority answers
# (a closed local port), so its sales go out in offline contingency.
serial=$("$(dirname "${BASH_SOURCE[0]}")/../../tools/demo-certificate" "$work/certificados" "$(sql "select empcnpj from emp")" "$(sql "select empdes from emp")")
sql "update pdv set pdvcertnumserie = '$serial'"
printf '[Local]\nserver=%s\nport=%s\nuser_name=%s\npassword=\ndatabase=%s\n\n[NFCe]\nservidor=https://127.0.0.1:9/\ntempo_conexao_ms=500\npasta_certificados=%s\nresptec_cnpj=27495183000110\nresptec_contato=Suporte\nresptec_email=suporte@example.com\nresptec_fone=1132105400\n' \
  "$PGHOST" "$PGPORT" "$PGUSER" "$db" "$work/certificados" >"$work/pdv/CorvanePDV.ini"

display=:$(( 40 + ($$ % 50) ))
Xvfb "$display" -screen 0 1366x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb
wait_for 10 xdpyinfo || fail "Xvfb did not start"
matchbox-window-manager -use_titlebar no >/dev/null 2>&1 &
wm=$!
