# delay-net.sh: sourced by the benchmarks. Puts the clients in a network
# namespace of their own, joined to the benchmark's namespace (where the
# service runs) by tools/bench/delay-line, so every packet between them takes
# the round trip time.
#
#   delay_net_start BUILD RTT_MS "host names" WORKDIR  # sets delay_net_client
#   "${delay_net_client[@]}" COMMAND...                # runs COMMAND on the client side
#   delay_net_dropped                                   # packets the line dropped so far
#   delay_net_stop                                      # prints the packet counts
#
# The service side has the address $delay_net_server_address; the client
# side's /etc/hosts maps the given names to it. Needs root in the caller's
# namespaces (tools/netns-run gives that).

delay_net_server_address=10.77.0.1
delay_net_client_address=10.77.0.2
delay_net_queue=10000
delay_net_holder=""
delay_net_line=""
delay_net_work=""
delay_net_client=()

delay_net_start() {
  local build=$1 rtt=$2 names=$3 work=$4 name
  delay_net_work=$work
  {
    echo "127.0.0.1 localhost"
    for name in $names; do echo "$delay_net_server_address $name"; done
  } > "$work/client-hosts"
  # The client side: its own network, and its own /etc/hosts in a mount
  # namespace of its own; a sleeping process holds both for nsenter.
  : > "$work/holder.out"
  unshare --net --mount --propagation private -- bash -c \
    'mount --bind "$1" /etc/hosts && ip link set lo up && echo ready && exec sleep infinity' \
    holder "$work/client-hosts" > "$work/holder.out" 2>&1 &
  delay_net_holder=$!
  delay_net_wait_for ready "$work/holder.out" || return 1
  "$build/bin/delay-line" --rtt-ms "$rtt" --near dlserver --far-netns "/proc/$delay_net_holder/ns/net" \
    --far dlclient > "$work/delay-line.out" 2> "$work/delay-line.err" &
  delay_net_line=$!
  delay_net_wait_for "delay-line ready" "$work/delay-line.out" || { cat "$work/delay-line.err" >&2; return 1; }
  # The devices hand the line whole offloaded segments; a transmit queue of
  # 10,000 of them holds far more than any window here, so no burst is dropped.
  ip addr add "$delay_net_server_address/24" dev dlserver
  ip link set dlserver mtu 1500 txqueuelen "$delay_net_queue" up
  delay_net_client=(nsenter -t "$delay_net_holder" -n -m --)
  "${delay_net_client[@]}" ip addr add "$delay_net_client_address/24" dev dlclient
  "${delay_net_client[@]}" ip link set dlclient mtu 1500 txqueuelen "$delay_net_queue" up
}

# Both ways' drops of the running delay line (0 when none runs): it prints its
# counts on SIGUSR1.
delay_net_dropped() {
  [ -n "$delay_net_line" ] || { echo 0; return 0; }
  local before
  before=$(grep -c '^delay-line counts:' "$delay_net_work/delay-line.out" || true)
  kill -USR1 "$delay_net_line"
  for _ in $(seq 200); do
    if [ "$(grep -c '^delay-line counts:' "$delay_net_work/delay-line.out" || true)" -gt "$before" ]; then
      grep '^delay-line counts:' "$delay_net_work/delay-line.out" | tail -n 1 | awk '{ print $5 + $8 }'
      return 0
    fi
    sleep 0.01
  done
  echo "bench: the delay line did not report its counts" >&2
  return 1
}

delay_net_wait_for() {
  local text=$1 file=$2
  for _ in $(seq 100); do
    grep -q "$text" "$file" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "bench: '$text' did not appear in $file" >&2
  cat "$file" >&2
  return 1
}

delay_net_stop() {
  if [ -n "$delay_net_line" ]; then
    kill "$delay_net_line" 2>/dev/null || true
    wait "$delay_net_line" 2>/dev/null || true
    delay_net_line=""
  fi
  if [ -n "$delay_net_holder" ]; then
    kill "$delay_net_holder" 2>/dev/null || true
    wait "$delay_net_holder" 2>/dev/null || true
    delay_net_holder=""
  fi
  delay_net_client=()
}
