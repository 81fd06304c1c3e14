#!/usr/bin/env bash
# The library must export the ten functions and CHttpSocket, nothing else.
set -euo pipefail
lib=$1
allowed='^(Login_Oss|LogOut_Oss|GetBucketList|GetObjectList|GetObjectUrl|UpLoadOssFile|StopOssActive|ReSetOssWork|DeleteOssFile|DownLoadOssFile|_ZN11CHttpSocket.*|_ZNK11CHttpSocket.*|_ZT[ISV]11CHttpSocket)$'
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}')
extra=$(grep -Ev "$allowed" <<<"$symbols" || true)
if [ -n "$extra" ]; then
  echo "unexpected exported symbols:"; echo "$extra"; exit 1
fi
for name in Login_Oss LogOut_Oss GetBucketList GetObjectList GetObjectUrl UpLoadOssFile \
            StopOssActive ReSetOssWork DeleteOssFile DownLoadOssFile; do
  grep -qx "$name" <<<"$symbols" || { echo "missing export: $name"; exit 1; }
done
echo "exports ok: $(wc -l <<<"$symbols") symbols"
