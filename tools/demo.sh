#!/usr/bin/env bash
# demo.sh BUILD_DIR: a short scripted session with oss-host against a local
# storage service, inside a private network where the service's own host
# names lead to 127.0.0.1. Run by `./run demo`.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
endpoint=${OSSBRIDGE_ENDPOINT:-oss.aliyuncs.com}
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

say "A local storage service for $endpoint with the bucket '$bucket' (private network, test CA)"
"$root/tools/make-test-ca" "$work/ca" "$endpoint" "*.$endpoint"
export SSL_CERT_FILE=$work/ca/ca.pem
# The key pair exists only inside this demo.
"$build/bin/osslocal" --endpoint "$endpoint" --bucket "$bucket" --key-pair demo-id:demo-secret \
  --cert "$work/ca/server.pem" --key "$work/ca/server.key" --storage memory \
  > "$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 100); do
  grep -q 'osslocal ready' "$work/service.log" 2>/dev/null && break
  sleep 0.1
done
grep 'osslocal ready' "$work/service.log"

export OSS_ACCESS_KEY_ID=demo-id OSS_ACCESS_KEY_SECRET=demo-secret
host() { run "$build/bin/oss-host" "$@"; }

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

say "The public address of the big file"
url=$("$build/bin/oss-host" url "$bucket" backup/ big.bin)
echo "$url"

say "Download it again and compare checksums"
host get "$url" "$work/big.copy"
sha256sum "$work/big.bin" "$work/big.copy" | sed "s|$work/||"
if ! cmp -s "$work/big.bin" "$work/big.copy"; then
  echo "demo: the downloaded copy differs" >&2
  exit 1
fi
echo "the copy is identical"

say "Delete the photos folder, then list again"
host rm "$bucket" backup/photos/ ""
host ls "$bucket" backup/

say "Done: the same oss-host commands work against the real service with real credentials"
