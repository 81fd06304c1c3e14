#!/usr/bin/env bash
# demo.sh BUILD_DIR: a short scripted session with oss-host against a local
# storage service, inside a private network where the service's own host
# names lead to 127.0.0.1. The service stands for a regional endpoint that
# takes only V4 signatures, as buckets made since V1 was withdrawn do; the
# library signs V4 because the endpoint names its region. The bucket is
# private, as new buckets are, and the key pair is a temporary one that
# needs its security token. Run by `./run demo`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
endpoint=oss-cn-hangzhou.aliyuncs.com
region=cn-hangzhou
bucket=demo

if [ "${OSSBRIDGE_NETNS:-0}" != 1 ]; then
  exec "$root/tools/netns-run" --hosts "$endpoint $bucket.$endpoint" -- "$0" "$build"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/ossbridge-demo.XXXXXX")
service_pid=""
cleanup() {
  [ -z "$service_pid" ] || kill "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

say() { printf '\n\033[1m# %s\033[0m\n' "$*"; }
run() {
  printf '$ %s\n' "$*"
  "$@"
}

say "A local storage service for $endpoint ($region, V4 signatures only) with the private bucket '$bucket' (private network, test CA)"
"$root/tools/make-test-ca" "$work/ca" "$endpoint" "*.$endpoint"
export SSL_CERT_FILE=$work/ca/ca.pem
# The temporary key pair and its token exist only inside this demo.
"$build/bin/osslocal" --endpoint "$endpoint" --region "$region" --signatures v4 --bucket "$bucket" \
  --key-pair demo-id:demo-secret:demo-token --cert "$work/ca/server.pem" --key "$work/ca/server.key" \
  --storage memory --log-file "$work/requests.log" > "$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do
  grep -q 'osslocal ready' "$work/service.log" 2>/dev/null && break
  sleep 0.1
done
grep 'osslocal ready' "$work/service.log"

say "Temporary credentials: an id, a secret and a security token (never shown by the library)"
export OSS_ACCESS_KEY_ID=demo-id OSS_ACCESS_KEY_SECRET=demo-secret OSSBRIDGE_SECURITY_TOKEN=demo-token
echo "OSS_ACCESS_KEY_ID=demo-id, secret and OSSBRIDGE_SECURITY_TOKEN set"
unset OSSBRIDGE_REGION OSSBRIDGE_SIGNATURE OSSBRIDGE_URL_EXPIRES
host() { run "$build/bin/oss-host" "$@"; }

say "The endpoint is a setting; its name gives the region, and with a region the library signs V4"
run export OSSBRIDGE_ENDPOINT=$endpoint

say "Which buckets does the account have?"
host buckets

say "Make a small folder tree and a 20 MiB file"
mkdir -p "$work/photos/2026/冬天"
for i in 1 2 3; do head -c $((i * 3000)) /dev/urandom > "$work/photos/picture-$i.jpg"; done
echo "a note" > "$work/photos/2026/notes.txt"
echo "雪" > "$work/photos/2026/冬天/雪.txt"
head -c $((20 * 1024 * 1024)) /dev/urandom > "$work/big.bin"
(cd "$work" && find photos -type f | sort)

say "Upload the folder tree under backup/"
host put "$bucket" backup/ "$work/photos"

say "Upload the 20 MiB file (multipart, 1 MiB parts, in parallel)"
host put "$bucket" backup/ "$work/big.bin"

say "List the folder"
host ls "$bucket" backup/
host ls "$bucket" backup/photos/2026/

say "The plain address of the big file (the bucket is private: anonymous clients are refused)"
url=$("$build/bin/oss-host" url "$bucket" backup/ big.bin)
echo "$url"
status=$(curl -s -o /dev/null -w '%{http_code}' --cacert "$work/ca/ca.pem" "$url")
echo "curl without credentials: HTTP $status"
if [ "$status" != 403 ]; then
  echo "demo: the private bucket answered an anonymous GET" >&2
  exit 1
fi

say "Logged in, oss-host get downloads the plain address: the GET is signed and goes over TLS; compare checksums"
host get "$url" "$work/big.copy"
sha256sum "$work/big.bin" "$work/big.copy" | sed "s|$work/||"
if ! cmp -s "$work/big.bin" "$work/big.copy"; then
  echo "demo: the downloaded copy differs" >&2
  exit 1
fi
download=$(grep '"target":"/backup/big.bin"' "$work/requests.log" | grep '"method":"GET"' | tail -1)
if ! grep -q '"scheme":"v4"' <<< "$download" || ! grep -q '"tls":true' <<< "$download" ||
  ! grep -q '"token":true' <<< "$download"; then
  echo "demo: the download was not signed V4 with the token over TLS" >&2
  exit 1
fi
echo "the copy is identical; the service saw the GET signed V4, with the token, over TLS"
rm -f "$work/big.copy"

say "A presigned address for 10 minutes, fetched by curl (the address is a credential: only its shape is shown)"
presigned=$("$build/bin/oss-host" url "$bucket" backup/ big.bin --expires 600)
printf '%s?%s\n' "${presigned%%\?*}" "$(printf '%s' "${presigned#*\?}" | sed -E 's/=[^&]*/=.../g')"
printf '$ curl -o big.copy --cacert ca.pem "$presigned"\n'
curl -sS -o "$work/big.copy" -w 'HTTP %{http_code}\n' --cacert "$work/ca/ca.pem" "$presigned"
sha256sum "$work/big.bin" "$work/big.copy" | sed "s|$work/||"
if ! cmp -s "$work/big.bin" "$work/big.copy"; then
  echo "demo: the copy fetched by the presigned address differs" >&2
  exit 1
fi
echo "the copy is identical"

say "oss-host get fetches the presigned address as it is (not signed again)"
printf '$ oss-host get "$presigned" big.again\n'
"$build/bin/oss-host" get "$presigned" "$work/big.again"
if ! cmp -s "$work/big.bin" "$work/big.again"; then
  echo "demo: the copy oss-host fetched by the presigned address differs" >&2
  exit 1
fi
echo "the copy is identical"

say "An altered presigned address (another object's name) and an expired one are refused"
altered=${presigned/big.bin\?/photos/picture-1.jpg?}
status=$(curl -s -o /dev/null -w '%{http_code}' --cacert "$work/ca/ca.pem" "$altered")
echo "altered: HTTP $status"
brief=$("$build/bin/oss-host" url "$bucket" backup/ big.bin --expires 1)
made=$(date +%s)
while [ "$(date +%s)" -lt $((made + 2)) ]; do sleep 0.2; done
expired=$(curl -s -o /dev/null -w '%{http_code}' --cacert "$work/ca/ca.pem" "$brief")
echo "expired after 1 s: HTTP $expired"
if [ "$status" != 403 ] || [ "$expired" != 403 ]; then
  echo "demo: an altered or expired address was accepted" >&2
  exit 1
fi

say "Delete the photos folder, then list again"
host rm "$bucket" backup/photos/ ""
host ls "$bucket" backup/

say "How the service saw the requests: every signed one used V4 with the token and was accepted"
v4=$(grep -c '"scheme":"v4"' "$work/requests.log" || true)
v4_ok=$(grep '"scheme":"v4"' "$work/requests.log" | grep '"token":true' | grep -c '"auth":"ok"' || true)
other=$(grep -Ec '"scheme":"(v1|aws)"' "$work/requests.log" || true)
presigned_ok=$(grep '"scheme":"presigned-v4"' "$work/requests.log" | grep -c '"auth":"ok"' || true)
presigned_refused=$(grep '"scheme":"presigned-v4"' "$work/requests.log" | grep -vc '"auth":"ok"' || true)
echo "$v4 requests signed OSS4-HMAC-SHA256, $v4_ok of them with the token and accepted; $other signed otherwise"
echo "presigned addresses: $presigned_ok accepted, $presigned_refused refused"
if [ "$v4" = 0 ] || [ "$v4" != "$v4_ok" ] || [ "$other" != 0 ] || [ "$presigned_ok" != 2 ] ||
  [ "$presigned_refused" != 2 ]; then
  echo "demo: the service did not see what the session should have sent" >&2
  exit 1
fi

say "Done: the same oss-host commands work against the real service with real credentials"
