#!/usr/bin/env bash
# oss-host's credentials and address flags, against a stand-in library that
# records each export's call and what the library would read from the
# environment then (tests/support/recording_library.cpp): --security-token
# and OSSBRIDGE_SECURITY_TOKEN reach the library at login and are never
# shown; url --expires sets OSSBRIDGE_URL_EXPIRES under a login; get logs in
# when credentials are given.
# Usage: oss_host_credentials_test.sh OSS_HOST RECORDING_LIBRARY
set -uo pipefail
oss_host=$1
library=$2
failures=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok   $1"; else echo "FAIL $1: expected '$2', got '$3'"; failures=$((failures + 1)); fi
}
lacks() {  # lacks NAME NEEDLE TEXT
  case "$3" in
    *"$2"*) echo "FAIL $1: '$2' shown in: $3"; failures=$((failures + 1)) ;;
    *) echo "ok   $1" ;;
  esac
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset OSS_ACCESS_KEY_ID OSS_ACCESS_KEY_SECRET OSSBRIDGE_SECURITY_TOKEN OSSBRIDGE_URL_EXPIRES
token="tok-$RANDOM-never-shown"
export OSSBRIDGE_RECORD_FILE=$work/calls OSSBRIDGE_RECORD_TOKEN=$token
host=("$oss_host" --library "$library" --timeout 5)
run() {  # run ARGS...: the calls of one oss-host run in $calls, its output in $out
  : > "$OSSBRIDGE_RECORD_FILE"
  out=$("${host[@]}" "$@" 2>&1); status=$?
  calls=$(cat "$OSSBRIDGE_RECORD_FILE")
}

run get http://b.stand-in/a.txt "$work/a.txt"
check "get without credentials downloads anonymously" 0 "$status"
check "and does not log in" "DownLoadOssFile http://b.stand-in/a.txt logged-in=0" "$calls"

run --key-id kid --key-secret ksecret --security-token "$token" get http://b.stand-in/a.txt "$work/a.txt"
check "get with credentials" 0 "$status"
check "logs in with the token in the environment, then downloads, then logs out" \
  "Login_Oss id=kid secret=given token=match cmdline-shows-token=no
DownLoadOssFile http://b.stand-in/a.txt logged-in=1
LogOut_Oss" "$calls"
lacks "the token is not printed" "$token" "$out"
lacks "nor the secret" "ksecret" "$out"

run --key-id kid --key-secret ksecret --security-token="$token" get http://b.stand-in/a.txt "$work/a.txt"
check "--security-token=VALUE leaves the command line too" \
  "Login_Oss id=kid secret=given token=match cmdline-shows-token=no" "$(head -1 <<< "$calls")"

OSS_ACCESS_KEY_ID=kid OSS_ACCESS_KEY_SECRET=ksecret OSSBRIDGE_SECURITY_TOKEN=$token \
  run get http://b.stand-in/a.txt "$work/a.txt"
check "the token from the environment" \
  "Login_Oss id=kid secret=given token=match cmdline-shows-token=no" "$(head -1 <<< "$calls")"
OSS_ACCESS_KEY_ID=kid OSS_ACCESS_KEY_SECRET=ksecret OSSBRIDGE_SECURITY_TOKEN=stale \
  run --security-token "$token" get http://b.stand-in/a.txt "$work/a.txt"
check "the flag replaces the environment's token" \
  "Login_Oss id=kid secret=given token=match cmdline-shows-token=no" "$(head -1 <<< "$calls")"

run --security-token "$token" get http://b.stand-in/a.txt "$work/a.txt"
check "a token without key id and secret fails" 1 "$status"
check "before anything is called" "" "$calls"
lacks "and does not show the token" "$token" "$out"

run url b docs/ a.txt
check "url without credentials" "http://b.stand-in/docs/a.txt" "$out"
check "gives the plain address without a login" "GetObjectUrl b,docs/,a.txt expires=(unset) logged-in=0" "$calls"

run --key-id kid --key-secret ksecret url --expires 3600 b docs/ a.txt
check "url --expires" 0 "$status"
check "asks under a login with OSSBRIDGE_URL_EXPIRES set" \
  "Login_Oss id=kid secret=given token=(unset) cmdline-shows-token=no
GetObjectUrl b,docs/,a.txt expires=3600 logged-in=1
LogOut_Oss" "$calls"

run url --expires 3600 b docs/ a.txt
check "url --expires without credentials fails" 1 "$status"
check "without asking for an address" "" "$calls"

run --expires 60 get http://b.stand-in/a.txt "$work/a.txt"
check "--expires with another command is a usage error" 2 "$status"
check "nothing is called" "" "$calls"

out=$("${host[@]}" --help 2>&1)
lacks "--help shows no token from the environment" "$token" "$(OSSBRIDGE_SECURITY_TOKEN=$token "${host[@]}" --help 2>&1)"
check "--help lists --security-token" 1 "$(grep -c -- '--security-token' <<< "$out")"
check "--help lists --expires" 1 "$(grep -c -- '--expires SECONDS' <<< "$out")"

[ "$failures" = 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
