#!/usr/bin/env bash
# flow_host_test.sh OSSLOCAL MAKE_TEST_CA FLOW_HOST_EXE DLL ENDPOINT BUCKET
#
# The Windows host against the local storage service (the Linux osslocal):
# run inside tools/netns-run with the endpoint and BUCKET.<endpoint> mapped
# to 127.0.0.1, and a Wine server started in the same namespace
# (tools/windows/run-tests.sh does both). Without the namespace it is
# skipped (77): it must never reach the real service.
#
# The host and the DLL run from a folder whose name's GBK form holds a 0x5C
# (backslash) byte, where the run log must appear. Then the trust store:
# without SSL_CERT_FILE the DLL trusts the Windows ROOT store, so the test
# CA is refused until it is added there, and SSL_CERT_FILE replaces the
# store. Last, hosts that leave (exit, return, unload) while requests wait
# at the service end with their own status.
# KEEP_WORK=1 keeps the scratch folder (files, run log, CAs) for a look.
set -euo pipefail
osslocal=$1 make_ca=$2 host_exe=$3 dll=$4 endpoint=$5 bucket=$6
readonly key_id=win-id key_secret=win-secret
readonly SKIP=77

if [ "${OSSBRIDGE_NETNS:-}" != 1 ]; then
  echo "SKIPPED: not inside tools/netns-run" >&2
  exit $SKIP
fi
failed=0
fail() { echo "FAIL: $*" >&2; failed=1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ossbridge-winflow.XXXXXX")
# U+661E, GBK 95 5C: its second byte is a backslash.
program_dir=$'\xe6\x98\x9e-host'
host=$work/$program_dir/flow_host.exe
server_pid=""
cleanup() {
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  # The Wine prefix outlives the test: take the test CA out of its ROOT store.
  [ ! -f "$work/ca/ca.pem" ] || wine "$host" untrust "$(winepath -w "$work/ca/ca.pem")" >/dev/null 2>&1 || true
  [ -n "${KEEP_WORK:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/$program_dir" "$work/files"
cp "$host_exe" "$dll" "$work/$program_dir/"
win_dll=$(winepath -w "$work/$program_dir/ossbridge.dll")

"$make_ca" "$work/ca" "$endpoint" "*.$endpoint"
"$make_ca" "$work/other-ca" "$endpoint" "*.$endpoint"

mkfifo "$work/ready"
"$osslocal" --endpoint "$endpoint" --http-port 80 --https-port 443 \
  --cert "$work/ca/server.pem" --key "$work/ca/server.key" --control-port 0 \
  --bucket "$bucket" --public-read "$bucket" --key-pair "$key_id:$key_secret" --storage memory >"$work/ready" &
server_pid=$!
exec 3<"$work/ready"
read -r -t 30 ready <&3 || { echo "osslocal did not start" >&2; exit 1; }
control=${ready##*control=}
echo "$ready"
# Whatever it prints later must not fill the pipe and stall it.
cat <&3 >/dev/null &

# Percent-encodes a key for the control API.
encode() {
  local LC_ALL=C text=$1 i c out=""
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case "$c" in
      [A-Za-z0-9._~-]) out+=$c ;;
      *) out+=$(printf '%%%02X' "'$c") ;;
    esac
  done
  echo "$out"
}

# Runs the host under Wine. A crash on another thread may leave the exit
# status as it was; Wine reports it on the output, and that fails the test.
run_host() {
  local out=$work/host.out status=0
  timeout 300 wine "$host" "$@" >"$out" 2>&1 || status=$?
  if grep -aq 'Unhandled' "$out"; then
    fail "crash in: flow_host $1"
    grep -a -m 20 -E 'Unhandled|^ *=?>? *[0-9]+ 0x' "$out" >&2
  else
    cat "$out"
  fi
  return $status
}

echo "== flow"
SSL_CERT_FILE=$(winepath -w "$work/ca/ca.pem") \
  run_host flow "$win_dll" "$key_id" "$key_secret" "$bucket" "$(winepath -w "$work/files")" ||
  fail "the host's flow"

# What the service holds, read past the library.
large_key=$(encode $'win/\xe5\xa4\xa7\xe6\x96\x87\xe4\xbb\xb6.bin')
small_key=$(encode $'win/\xe6\x8a\xa5\xe5\x91\x8a-1.txt')
curl -sf "http://127.0.0.1:$control/objects/$bucket/$large_key" -o "$work/large.stored" ||
  fail "the large object is not stored"
cmp -s "$work/large.stored" "$work/files/"$'\xe5\xa4\xa7\xe6\x96\x87\xe4\xbb\xb6.bin' ||
  fail "the stored large object differs from the local file"
status=$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$control/objects/$bucket/$small_key")
[ "$status" = 404 ] || fail "the deleted object is still stored (control answered $status)"
requests=$(curl -sf "http://127.0.0.1:$control/requests")
# 3.5 MiB in parts of 1 MiB: four parts, then the completion.
parts=$(grep -o 'partNumber=[0-9]*' <<<"$requests" | sort -u | tr '\n' ' ')
[ "$parts" = "partNumber=1 partNumber=2 partNumber=3 partNumber=4 " ] ||
  fail "multipart parts sent: '$parts'"

# The run log beside the host, in GBK: the uploads are logged with their names.
log=$work/$program_dir/dovRun.log
if [ ! -f "$log" ]; then
  fail "no dovRun.log beside the host executable"
else
  LC_ALL=C grep -q "UpLoadOssFile $bucket,win/,"$'.*\xb1\xa8\xb8\xe6 1.txt,\xb1\xa8\xb8\xe6-1.txt,3' "$log" ||
    { fail "the run log lacks the GBK upload line"; LC_ALL=C cat -v "$log" >&2; }
fi

echo "== trust: the ROOT store without SSL_CERT_FILE"
unset SSL_CERT_FILE
run_host buckets "$win_dll" "$key_id" "$key_secret" "$bucket" refused ||
  fail "a CA outside the ROOT store was trusted"
run_host trust "$(winepath -w "$work/ca/ca.pem")" || fail "adding the CA to the ROOT store"
run_host buckets "$win_dll" "$key_id" "$key_secret" "$bucket" ok ||
  fail "a CA of the ROOT store was not trusted"
echo "== trust: SSL_CERT_FILE replaces the ROOT store"
SSL_CERT_FILE=$(winepath -w "$work/other-ca/ca.pem") \
  run_host buckets "$win_dll" "$key_id" "$key_secret" "$bucket" refused ||
  fail "the ROOT store was trusted although SSL_CERT_FILE named another CA"

echo "== leaving with requests in flight"
# Every request now waits at the service until the client gives up.
curl -sf -X POST --data 'action=stall,times=0' "http://127.0.0.1:$control/faults" >/dev/null ||
  fail "cannot add the stall rule"
for leave in exit:42 return:43 unload:44 logout-unload:45 exit:0; do
  mode=${leave%:*} wanted=${leave#*:}
  status=0
  SSL_CERT_FILE=$(winepath -w "$work/ca/ca.pem") \
    run_host leave "$win_dll" "$key_id" "$key_secret" "$bucket" "$mode" "$wanted" || status=$?
  [ "$status" = "$wanted" ] || fail "leaving by $mode ended with $status, not $wanted"
done

[ "$failed" = 0 ] && echo "windows host flow: ok"
exit $failed
