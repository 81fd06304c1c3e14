#!/usr/bin/env bash
# oss-host's --endpoint, --region and --signature (and the same settings in
# the environment) against a local service that takes only V4 signatures
# for cn-hangzhou, under a regional endpoint name, in a private network.
# Usage: oss_host_settings_test.sh ROOT BUILD_BIN_DIR
set -uo pipefail
root=$1
bin=$2
endpoint=oss-cn-hangzhou.aliyuncs.com
bucket=hosttest
if [ "${OSSBRIDGE_NETNS:-0}" != 1 ]; then
  exec "$root/tools/netns-run" --hosts "$endpoint $bucket.$endpoint" -- bash "$0" "$@"
fi
unset OSSBRIDGE_ENDPOINT OSSBRIDGE_REGION OSSBRIDGE_SIGNATURE
failures=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok   $1"; else echo "FAIL $1: expected '$2', got '$3'"; failures=$((failures + 1)); fi
}
contains() {  # contains NAME NEEDLE TEXT
  case "$3" in
    *"$2"*) echo "ok   $1" ;;
    *) echo "FAIL $1: '$2' not in: $3"; failures=$((failures + 1)) ;;
  esac
}

work=$(mktemp -d)
service=""
trap '[ -z "$service" ] || kill "$service" 2>/dev/null; rm -rf "$work"' EXIT
"$root/tools/make-test-ca" "$work/ca" "$endpoint" "*.$endpoint" > /dev/null
export SSL_CERT_FILE=$work/ca/ca.pem
"$bin/osslocal" --endpoint "$endpoint" --region cn-hangzhou --signatures v4 --bucket "$bucket" --public-read "$bucket" \
  --key-pair host-id:host-secret --cert "$work/ca/server.pem" --key "$work/ca/server.key" \
  --log-file "$work/requests.log" > "$work/service.out" 2>&1 &
service=$!
for _ in $(seq 100); do grep -q 'osslocal ready' "$work/service.out" 2>/dev/null && break; sleep 0.1; done
export OSS_ACCESS_KEY_ID=host-id OSS_ACCESS_KEY_SECRET=host-secret
host=("$bin/oss-host" --timeout 30)

out=$("${host[@]}" --endpoint "$endpoint" buckets 2>&1); status=$?
check "--endpoint alone signs v4 (region from the name)" 0 "$status"
contains "the bucket is listed" "$bucket" "$out"
out=$(OSSBRIDGE_ENDPOINT=$endpoint "${host[@]}" buckets 2>&1); status=$?
check "the endpoint from the environment" 0 "$status"
out=$("${host[@]}" --endpoint "$endpoint" --region cn-hangzhou --signature v4 buckets 2>&1); status=$?
check "all three flags" 0 "$status"

: > "$work/requests.log"
out=$("${host[@]}" --endpoint "$endpoint" --signature v1 buckets 2>&1); status=$?
check "--signature v1 is refused by a v4-only service" 1 "$status"
contains "v1 refusal is logged as v1" '"scheme":"v1"' "$(cat "$work/requests.log")"
out=$(OSSBRIDGE_REGION=cn-beijing "${host[@]}" --endpoint "$endpoint" buckets 2>&1); status=$?
check "another region is refused" 1 "$status"
out=$("${host[@]}" --endpoint "$endpoint" --region cn-beijing --signature v4 ls "$bucket" 2>&1); status=$?
check "--region of another region is refused" 1 "$status"
check "each refused login sent one request" 3 "$(wc -l < "$work/requests.log")"

: > "$work/requests.log"
out=$("${host[@]}" --endpoint "$endpoint" --signature v5 buckets 2>&1); status=$?
check "an unknown signature fails" 1 "$status"
contains "and says which setting" "OSSBRIDGE_SIGNATURE is neither v1 nor v4" "$out"
out=$("${host[@]}" --endpoint "$endpoint:443" buckets 2>&1); status=$?
check "an endpoint with a port fails" 1 "$status"
contains "and says which setting" "OSSBRIDGE_ENDPOINT is not a plain host name" "$out"
check "nothing was sent for unusable settings" 0 "$(wc -l < "$work/requests.log")"

echo "v4 through oss-host" > "$work/note.txt"
out=$("${host[@]}" --endpoint "$endpoint" put "$bucket" docs/ "$work/note.txt" 2>&1); status=$?
check "put" 0 "$status"
out=$("${host[@]}" --endpoint "$endpoint" ls "$bucket" docs/ 2>&1); status=$?
check "ls" 0 "$status"
contains "ls shows the upload" "note.txt" "$out"
out=$("${host[@]}" --endpoint "$endpoint" url "$bucket" docs/ note.txt 2>&1)
check "url names the regional endpoint" "http://$bucket.$endpoint/docs/note.txt" "$out"
out=$("${host[@]}" --endpoint "$endpoint" get "http://$bucket.$endpoint/docs/note.txt" "$work/copy.txt" 2>&1); status=$?
check "get" 0 "$status"
check "the copy holds the bytes" "v4 through oss-host" "$(cat "$work/copy.txt")"
signed=$(grep -c '"scheme":"v4"' "$work/requests.log")
accepted=$(grep -c '"auth":"ok"' "$work/requests.log")
check "every signed request was v4 and accepted" "$signed" "$accepted"

[ "$failures" = 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
