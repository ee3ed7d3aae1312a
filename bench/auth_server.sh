#!/usr/bin/env bash
# Auth over a Firebird server against its floor: the same user lookup and commit straight from
# N management connections (bench_lookup), N = 1 and N = the service's pool of management
# connections (kConexoesConsultaGestao, 4), and Auth through orvwsd on the same server with wrk
# (-c32, one request per connection, user COL1). The runs take turns for ROUNDS rounds; each
# figure is the mean of its rounds. Any non-2xx answer, socket error or failed lookup fails it.
#
#   bash bench/auth_server.sh
#   env: BUILD=<build folder, default build-bench (Release)> CONNS=32 DURATION=10 ROUNDS=3
#
# Below the table, where the CPU goes per call in each run (from /proc: the whole machine's busy
# time, the Firebird server's, the client's), and the highest ratio the machine allows: the
# rate of a daemon that would add nothing to the lookup's own client work, wrk still sending.
#
# Uses the test server of scripts/fbserver.sh (started when it is not running, and then stopped
# by its PID at the end).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source "$root/bench/lib.sh"
source "$root/tools/simulator/sim-lib.sh"

build=${BUILD:-$root/build-bench}
BENCH_CONNS=${CONNS:-32}
seconds=${DURATION:-10}
BENCH_DURATION=${seconds}s
ROUNDS=${ROUNDS:-3}
SOAP_PORT=${SOAP_PORT:-9392}
pool=4

bench_need_tools
echo "== build (Release, $build)"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVWS_WINDOW=OFF \
    -DORVWS_BENCH=ON >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target orvwsd orvws-catalog orvws-sconf bench_lookup >/dev/null

work=$build/bench-auth-server
SIM_DAEMON_PID=""; SIM_STARTED_SERVER=""
cleanup() {
  [ -n "$SIM_DAEMON_PID" ] && kill "$SIM_DAEMON_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  [ -n "$SIM_STARTED_SERVER" ] && "$root/scripts/fbserver.sh" stop >/dev/null || true
}
trap cleanup EXIT

echo "== Firebird server, 4 collector users, orvwsd :$SOAP_PORT"
sim_prepare servidor "$work/soap" 4 "$SOAP_PORT" >/dev/null
sim_daemon_start "$SIM_INST" "$SOAP_PORT" "$work/soap"
bench_soap_lua "$work/auth.lua" "urn:UOrvWsIntf-IOrvWs#Auth" \
  "$BENCH_SOAP_HEAD<m:Auth xmlns:m=\"urn:UOrvWsIntf-IOrvWs\"><KeyValue xsi:type=\"xsd:string\">7be09a4f2d31e8c6a05f93d7b2e6184c</KeyValue><UserName xsi:type=\"xsd:string\">COL1</UserName></m:Auth>$BENCH_SOAP_TAIL"
curl -s -m 10 -H 'Content-Type: text/xml; charset=utf-8' -H 'SOAPAction: "urn:UOrvWsIntf-IOrvWs#Auth"' \
  --data-binary "$(sed -n "s/^wrk.body = '\(.*\)'$/\1/p" "$work/auth.lua")" \
  "http://127.0.0.1:$SOAP_PORT/soap/IOrvWs" | grep -q '<return xsi:type="xsd:boolean">true</return>' ||
  { echo "Auth did not answer true" >&2; exit 1; }

fb_pid=$(cat "${ORVWS_FBSERVER_DIR:-/tmp/orvws-fbserver}/firebird.pid")
hz=$(getconf CLK_TCK)
busy_ticks() { awk '/^cpu / {print $2 + $3 + $4 + $7 + $8 + $9; exit}' /proc/stat; }
# per_call TICKS CALLS: CPU µs per call.
per_call() { awk -v t="$1" -v n="$2" -v hz="$hz" 'BEGIN {if (n > 0) printf "%.0f", t / hz * 1e6 / n; else print "?"}'; }
lookup() {   # connections; prints the rate, sets the run's CPU figures in lk_*
  local out m0 m1 f0 f1 t
  m0=$(busy_ticks); f0=$(bench_cpu_ticks "$fb_pid")
  out=$( ( "$build/bench/auth/bench_lookup" --banco "$SIM_LOCATION" --usuarios COL1,COL2,COL3,COL4 \
    --conexoes "$1" --segundos "$seconds"; times ) )
  m1=$(busy_ticks); f1=$(bench_cpu_ticks "$fb_pid")
  echo "$out" | head -1 >&2
  lk_rate=$(sed -n 's/.*connections: \([0-9]*\)\/s/\1/p' <<<"$out")
  lk_calls=$(sed -n 's/^lookups: \([0-9]*\) .*/\1/p' <<<"$out")
  # the children's line of "times": "XmY.YYYs XmZ.ZZZs"
  t=$(tail -1 <<<"$out" | awk '{n = 0; for (i = 1; i <= 2; i++) {split($i, a, "m"); n += a[1] * 60 + a[2]} printf "%.0f", n * '"$hz"'}')
  lk_all=$(per_call $((m1 - m0)) "$lk_calls"); lk_fb=$(per_call $((f1 - f0)) "$lk_calls")
  lk_client=$(per_call "$t" "$lk_calls")
}
declare -A rate cpu
bad=0
for round in $(seq "$ROUNDS"); do
  lookup 1; rate[raw1]="${rate[raw1]:-} $lk_rate"
  lookup "$pool"; rate[rawn]="${rate[rawn]:-} $lk_rate"
  cpu[lk_all]="${cpu[lk_all]:-} $lk_all"; cpu[lk_fb]="${cpu[lk_fb]:-} $lk_fb"
  cpu[lk_client]="${cpu[lk_client]:-} $lk_client"
  m0=$(busy_ticks); f0=$(bench_cpu_ticks "$fb_pid")
  bench_wrk "Auth (server) #$round" "http://127.0.0.1:$SOAP_PORT/soap/IOrvWs" "$work/auth.lua" "$SIM_DAEMON_PID"
  m1=$(busy_ticks); f1=$(bench_cpu_ticks "$fb_pid")
  rate[auth]="${rate[auth]:-} $BENCH_RATE"; us="${us:-} $BENCH_US"
  cpu[au_all]="${cpu[au_all]:-} $(per_call $((m1 - m0)) "$BENCH_TOTAL")"
  cpu[au_fb]="${cpu[au_fb]:-} $(per_call $((f1 - f0)) "$BENCH_TOTAL")"
  bad=$((bad + BENCH_BAD))
done
sim_daemon_stop
SIM_DAEMON_PID=""

m() { bench_mean "${rate[$1]}"; }
ratio=$(bench_ratio "$(m auth)" "$(m rawn)")
verdict=$(awk -v v="$ratio" 'BEGIN {print (v >= 0.8) ? "met" : "MISSED"}')
echo
echo "| Measure | OrvWs | Floor | Ratio | Target |"
echo "|---|---|---|---|---|"
echo "| \`Auth\` over HTTP, Firebird server, $BENCH_CONNS connections: req/s (server CPU µs/req) | $(m auth) ($(bench_mean "$us")) | lookup + commit from $pool connections $(m rawn) (from 1: $(m raw1)) | $ratio | ≥ 0.80 $verdict |"
c() { bench_mean "${cpu[$1]}"; }
au_rest=$(( $(c au_all) - $(c au_fb) - $(bench_mean "$us") ))
lk_rest=$(( $(c lk_all) - $(c lk_fb) - $(c lk_client) ))
# A daemon that spent on each Auth only the lookup's own client work: the Firebird server and
# the client as in the floor, plus what wrk and the rest took per Auth.
best=$(awk -v f="$(c lk_all)" -v r="$au_rest" -v lr="$lk_rest" 'BEGIN {printf "%.2f", f / (f + r - lr)}')
echo
echo "Where the CPU goes, µs per call (means of the rounds; the machine's busy time from /proc/stat):"
echo
echo "| Run | all | Firebird server | client (bench_lookup / orvwsd) | the rest (wrk, the kernel's own work, others) |"
echo "|---|---|---|---|---|"
echo "| lookup + commit from $pool connections | $(c lk_all) | $(c lk_fb) | $(c lk_client) | $lk_rest |"
echo "| \`Auth\` through orvwsd | $(c au_all) | $(c au_fb) | $(bench_mean "$us") | $au_rest |"
echo
echo "The highest ratio this machine allows: $best (a daemon adding nothing to the lookup's own client work; the floor's CPU per call over that plus what wrk and the rest add per Auth)."
echo
echo "Machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores; $(date -u '+%Y-%m-%d %H:%M UTC') (commit $(git -C "$root" rev-parse --short HEAD)); wrk -t2 -c$BENCH_CONNS -d$BENCH_DURATION x $ROUNDS rounds."
[ "$bad" -eq 0 ] || { echo "FAILED: $bad requests were not answered with 2xx" >&2; exit 1; }
