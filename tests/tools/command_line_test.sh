#!/usr/bin/env bash
# tools/netns-run and the osslocal command line.
# Usage: command_line_test.sh ROOT OSSLOCAL
set -uo pipefail
root=$1
osslocal=$2
netns_run=$root/tools/netns-run
failures=0

check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1: expected '$2', got '$3'"
    failures=$((failures + 1))
  fi
}

contains() {  # contains NAME NEEDLE TEXT
  case "$3" in
    *"$2"*) echo "ok   $1" ;;
    *) echo "FAIL $1: '$2' not in: $3"; failures=$((failures + 1)) ;;
  esac
}

fifos=$(mktemp -d)
trap 'rm -rf "$fifos"' EXIT

# start_service NAME COMMAND...: runs COMMAND in the background with its
# output on a pipe, sets the pid in $started and the pipe's descriptor in
# $output.
start_service() {
  local fifo=$fifos/$1; shift
  mkfifo "$fifo"
  "$@" > "$fifo" 2>&1 &
  started=$!
  exec {output}< "$fifo"
}

# await_ready FD: the service's ready line, read as it comes (the bound only
# keeps a broken service from hanging the test); empty when it never came.
await_ready() {
  local line
  while IFS= read -r -t 120 line <&"$1"; do
    case "$line" in *ready*) echo "$line"; return ;; esac
  done
}

# --- osslocal arguments
out=$("$osslocal" --help 2>&1); status=$?
check "osslocal --help exits 0" 0 "$status"
contains "osslocal --help lists --storage" "--storage" "$out"
contains "osslocal --help lists --fault" "--fault" "$out"
contains "osslocal --help lists --signatures" "--signatures" "$out"
contains "osslocal --help lists --region" "--region" "$out"
contains "osslocal --help lists --public-read" "--public-read" "$out"
for bad in "--storage tape" "--key-pair nocolon" "--fault action=explode" "--http-port 70000" \
           "--storage disk" "--no-such-option" "--http-port notanumber" "--signatures v2" \
           "--signatures v1,,v4" "--signatures ," "--key-pair id:secret:"; do
  # shellcheck disable=SC2086
  out=$("$osslocal" $bad 2>&1); status=$?
  check "osslocal $bad exits 2" 2 "$status"
  contains "osslocal $bad explains" "osslocal: " "$out"
done

# --- the request log file: one JSON object per request
log=$(mktemp)
start_service log "$osslocal" --http-port 0 --https-port -1 --bucket b --public-read b --log-file "$log"
service=$started
ready=$(await_ready "$output")
port=$(echo "$ready" | sed -n 's/.*http=\([0-9]*\).*/\1/p')
curl -s -o /dev/null -H "Host: b.oss.aliyuncs.com" "http://127.0.0.1:$port/no%20such" || true
curl -s -o /dev/null -X PUT -H "Host: b.oss.aliyuncs.com" --data x "http://127.0.0.1:$port/k" || true
kill -TERM "$service"; wait "$service"
check "osslocal ends with 0 on SIGTERM" 0 "$?"
check "log has one line per request" 2 "$(wc -l < "$log")"
line=$(head -1 "$log")
for field in '"method":"GET"' '"host":"b.oss.aliyuncs.com"' '"path":"/no such"' '"status":404' \
             '"body_size":0' '"auth":"anonymous"' '"scheme":"anonymous"' '"token":false'; do
  contains "log line holds $field" "$field" "$line"
done
contains "refused write is logged with its code" '"auth":"AccessDenied"' "$(tail -1 "$log")"
exec {output}<&-
rm -f "$log"

# --- netns-run (needs namespaces; a skip is status 77)
"$netns_run" -- true; status=$?
if [ "$status" = 77 ]; then
  echo "netns-run: no namespaces here; skipping its checks"
  exit $((failures > 0 ? 1 : 77))
fi
check "netns-run runs the command" 0 "$status"
"$netns_run" -- sh -c 'exit 7'; check "netns-run passes the exit status on" 7 "$?"
"$netns_run" > /dev/null 2>&1; check "netns-run without a command is a usage error" 2 "$?"
"$netns_run" true > /dev/null 2>&1; check "netns-run without -- is a usage error" 2 "$?"

links=$("$netns_run" -- ip -o link show | awk -F': ' '{print $2}' | tr '\n' ' ')
check "only loopback inside" "lo " "$links"
state=$("$netns_run" -- cat /sys/class/net/lo/flags)
check "loopback is up" 1 $(( state & 1 ))

before=$(md5sum /etc/hosts)
resolved=$("$netns_run" --hosts "svc.test b1.svc.test" -- getent hosts b1.svc.test | awk '{print $1}')
check "--hosts maps names to 127.0.0.1" 127.0.0.1 "$resolved"
resolved=$("$netns_run" --hosts "svc.test" -- getent hosts localhost | awk '{print $1}' | head -1)
contains "localhost still resolves" "1" "$resolved"
check "the machine's /etc/hosts is untouched" "$before" "$(md5sum /etc/hosts)"
env_flag=$("$netns_run" -- sh -c 'echo $OSSBRIDGE_NETNS')
check "the command learns it runs inside" 1 "$env_flag"

# Two namespaces each own port 80: both services start.
start_service first "$netns_run" -- "$osslocal" --http-port 80 --https-port -1
pid1=$started; out1=$output
start_service second "$netns_run" -- "$osslocal" --http-port 80 --https-port -1
pid2=$started; out2=$output
contains "first namespace listens on 80" "http=80" "$(await_ready "$out1")"
contains "second namespace listens on 80" "http=80" "$(await_ready "$out2")"
# End the two namespaces by their ids (unshare ignores SIGTERM while it
# waits); the processes inside end with them.
kill -KILL "$pid1" "$pid2"
wait "$pid1" "$pid2" 2>/dev/null || true
exec {out1}<&- {out2}<&-

if [ "$(id -u)" = 0 ] && id nobody > /dev/null 2>&1; then
  out=$(su nobody -s /bin/sh -c "$netns_run -- true" 2>&1); status=$?
  if [ "$status" = 77 ]; then
    contains "unprivileged refusal says it skips" "SKIPPED" "$out"
  else
    check "unprivileged user runs through a user namespace" 0 "$status"
  fi
fi

[ "$failures" = 0 ]
