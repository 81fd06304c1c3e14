#!/usr/bin/env bash
# large_file_test.sh OSSLOCAL MAKE_TEST_CA FLOW_HOST_EXE DLL ENDPOINT BUCKET
#
# The 32-bit DLL uploads a sparse file above 4 GiB (flow_host upload) to the
# local storage service's discard storage, which keeps sizes and digests
# only. Its sizes and offsets must be 64-bit: every part is numbered, the
# host hears the whole size in MiB, and the parts beyond 4 GiB carry the
# bytes at their own offsets (the service checks each part's Content-MD5,
# and the digests logged for two marked parts are those of the local file).
# Run as flow_host_test.sh is, inside tools/netns-run with a Wine server
# (tools/windows/run-tests.sh); skipped (77) outside the namespace.
set -euo pipefail
osslocal=$1 make_ca=$2 host_exe=$3 dll=$4 endpoint=$5 bucket=$6
readonly key_id=win-id key_secret=win-secret
readonly SKIP=77
readonly MiB=1048576

if [ "${OSSBRIDGE_NETNS:-}" != 1 ]; then
  echo "SKIPPED: not inside tools/netns-run" >&2
  exit $SKIP
fi
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ossbridge-winlarge.XXXXXX")
server_pid=""
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp "$host_exe" "$dll" "$work/"
"$make_ca" "$work/ca" "$endpoint" "*.$endpoint"

mkfifo "$work/ready"
"$osslocal" --endpoint "$endpoint" --http-port 80 --https-port 443 \
  --cert "$work/ca/server.pem" --key "$work/ca/server.key" --control-port 0 \
  --bucket "$bucket" --key-pair "$key_id:$key_secret" --storage discard >"$work/ready" &
server_pid=$!
exec 3<"$work/ready"
read -r -t 30 ready <&3 || { echo "osslocal did not start" >&2; exit 1; }
control=${ready##*control=}
cat <&3 >/dev/null &

# 4 GiB and 2.5 MiB: 4099 parts of 1 MiB, the last one half a MiB. Sparse,
# with a mark in part 4098 and one in the last part.
file=$work/large.bin
size=$((4096 * MiB + 5 * MiB / 2))
truncate -s "$size" "$file"
printf 'past four GiB' | dd of="$file" bs=1 seek=$((4097 * MiB + 100)) conv=notrunc status=none
printf 'the last part' | dd of="$file" bs=1 seek=$((4098 * MiB + 10)) conv=notrunc status=none
[ "$(stat -c %s "$file")" = "$size" ] || fail "the sparse file has the wrong size"
# The Content-MD5 of part n (from 1), as the service must see it.
part_md5() {
  dd if="$file" bs=$MiB skip=$(($1 - 1)) count=1 status=none | openssl md5 -binary | base64
}

echo "== a file of $size bytes through the DLL"
status=0
SSL_CERT_FILE=$(winepath -w "$work/ca/ca.pem") timeout 800 \
  wine "$work/flow_host.exe" upload "$(winepath -w "$work/ossbridge.dll")" "$key_id" "$key_secret" \
  "$bucket" "$(winepath -w "$file")" large.bin 4099 4098 >"$work/host.out" 2>&1 || status=$?
cat "$work/host.out"
grep -aq 'Unhandled' "$work/host.out" && fail "crash in: flow_host upload"
[ "$status" = 0 ] || fail "flow_host upload ended with $status"

stored=$(curl -sf -I "http://127.0.0.1:$control/objects/$bucket/win%2Flarge.bin" | tr -d '\r') ||
  fail "the large object is not stored"
grep -qi "^x-osslocal-size: $size\$" <<<"$stored" || fail "stored size: $(grep -i size <<<"$stored")"
grep -qi '^etag: ".*-4099"$' <<<"$stored" || fail "not stored from 4099 parts: $stored"

requests=$(curl -sf "http://127.0.0.1:$control/requests")
parts=$(grep -o '"target":"/win/large.bin?partNumber=[0-9]*' <<<"$requests" | grep -o '[0-9]*$' | sort -n)
[ "$(uniq <<<"$parts" | wc -l)" = 4099 ] && [ "$(head -1 <<<"$parts")" = 1 ] &&
  [ "$(tail -1 <<<"$parts")" = 4099 ] || fail "parts sent: $(uniq <<<"$parts" | wc -l) numbers"
grep -q '"method":"PUT"[^}]*"target":"/win/large.bin"' <<<"$requests" &&
  fail "the file went by one PutObject"
for n in 4098 4099; do
  line=$(grep "\"target\":\"/win/large.bin?partNumber=$n&" <<<"$requests" | tail -1)
  sent=$(grep -io '\["content-md5","[^"]*"\]' <<<"$line" | cut -d'"' -f4)
  [ -n "$sent" ] && [ "$sent" = "$(part_md5 $n)" ] ||
    fail "part $n: Content-MD5 '$sent', the file's range gives '$(part_md5 $n)'"
done

[ "$failed" = 0 ] && echo "windows large file: ok"
exit $failed
