#!/usr/bin/env bash
# msvc_hosts_test.sh OSSLOCAL MAKE_TEST_CA HOSTS_DIR DLL ENDPOINT BUCKET
#
# The hosts built in Microsoft's ABI (build.sh, in HOSTS_DIR) against the
# local storage service (the Linux osslocal), run inside tools/netns-run with
# the endpoint and BUCKET.<endpoint> mapped to 127.0.0.1 and a Wine server
# started in the same namespace (tools/windows/run-tests.sh does both).
# Without the namespace it is skipped (77): it must never reach the real
# service. The C host drives the ten exports; the C++ hosts fetch an object
# of the service with CHttpSocket, on msvcrt's heap, on a stand-in
# runtime's and on the process heap. KEEP_WORK=1 keeps the scratch folder.
set -euo pipefail
osslocal=$1 make_ca=$2 hosts=$3 dll=$4 endpoint=$5 bucket=$6
readonly key_id=msvc-id key_secret=msvc-secret
readonly object=msvc/page.txt body=served-to-a-host-of-Microsofts-ABI-0123456789
readonly SKIP=77

if [ "${OSSBRIDGE_NETNS:-}" != 1 ]; then
  echo "SKIPPED: not inside tools/netns-run" >&2
  exit $SKIP
fi
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ossbridge-msvc.XXXXXX")
server_pid=""
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  [ -n "${KEEP_WORK:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/bin" "$work/files"
cp "$hosts"/*.exe "$hosts"/standin_crt.dll "$dll" "$work/bin/"
"$make_ca" "$work/ca" "$endpoint" "*.$endpoint" >/dev/null

mkfifo "$work/ready"
"$osslocal" --endpoint "$endpoint" --http-port 80 --https-port 443 \
  --cert "$work/ca/server.pem" --key "$work/ca/server.key" --control-port 0 \
  --bucket "$bucket" --public-read "$bucket" --key-pair "$key_id:$key_secret" --storage memory >"$work/ready" &
server_pid=$!
exec 3<"$work/ready"
read -r -t 30 ready <&3 || { echo "osslocal did not start" >&2; exit 1; }
control=${ready##*control=}
cat <&3 >/dev/null &
curl -sf -X PUT --data-binary "$body" "http://127.0.0.1:$control/objects/$bucket/$object" >/dev/null ||
  { echo "cannot store $object" >&2; exit 1; }

# A crash on another thread may leave the exit status as it was; Wine
# reports it on the output, and that fails the test.
run_host() {
  local name=$1 out=$work/$1.out status=0; shift
  timeout 300 wine "$work/bin/$name.exe" "$@" >"$out" 2>&1 || status=$?
  cat "$out"
  if grep -aq 'Unhandled' "$out"; then fail "crash in $name"; return 1; fi
  return $status
}

echo "== the flat exports, from C"
SSL_CERT_FILE=$(winepath -w "$work/ca/ca.pem") \
  run_host flat_host "$bucket" "$endpoint" "$key_id" "$key_secret" "$(winepath -w "$work/files")" ||
  fail "flat_host"
status=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$control/objects/$bucket/msvc/up.txt")
[ "$status" = 404 ] || fail "the object flat_host deleted is still stored (control answered $status)"

for host in class_host class_host_standin class_host_heap; do
  echo "== CHttpSocket, from C++ ($host)"
  run_host "$host" "$bucket.$endpoint" "/$object" "$body" || fail "$host"
done

[ "$failed" = 0 ] && echo "hosts of Microsoft's ABI: ok"
exit $failed
