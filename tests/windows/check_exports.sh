#!/usr/bin/env bash
# check_exports.sh OBJDUMP DLL
# The DLL's export table holds the ten functions under their plain names
# (no "@<bytes>" of the standard-call convention, no leading "_") and
# CHttpSocket's members, nothing else; it imports only Windows' own DLLs.
set -euo pipefail
objdump=$1 dll=$2
headers=$("$objdump" -p "$dll")

names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" |
        sed -n 's/^\s*\[ *[0-9]*\] //p')
[ -n "$names" ] || { echo "no export names in $dll"; exit 1; }
functions="Login_Oss LogOut_Oss GetBucketList GetObjectList GetObjectUrl UpLoadOssFile
           StopOssActive ReSetOssWork DeleteOssFile DownLoadOssFile"
status=0
for name in $functions; do
  grep -qx "$name" <<<"$names" || { echo "missing export: $name"; status=1; }
done
# CHttpSocket under GCC's names and under Microsoft's (check_msvc_exports.sh
# holds those to the header).
allowed="^($(echo $functions | tr ' ' '|')|_ZN11CHttpSocket.*|_ZNK11CHttpSocket.*|_ZT[ISV]11CHttpSocket|\?.*CHttpSocket@@.*)$"
extra=$(grep -Ev "$allowed" <<<"$names" || true)
[ -z "$extra" ] || { echo "unexpected exports:"; echo "$extra"; status=1; }
grep -q '^_ZN11CHttpSocketC1Ev$' <<<"$names" || { echo "CHttpSocket is not exported"; status=1; }

# Windows' own DLLs only: no mingw runtime (libstdc++, libgcc, winpthread)
# and no OpenSSL, JsonCpp or Boost DLLs.
imports=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers" | tr '[:lower:]' '[:upper:]' | sort -u)
system='^(KERNEL32|USER32|ADVAPI32|WS2_32|CRYPT32|MSVCRT|BCRYPT|NTDLL|SHELL32|OLE32|SECUR32|IPHLPAPI|MSWSOCK)\.DLL$'
foreign=$(grep -Ev "$system" <<<"$imports" || true)
[ -z "$foreign" ] || { echo "imports beyond the system DLLs:"; echo "$foreign"; status=1; }

[ "$status" = 0 ] && echo "exports ok: $(wc -l <<<"$names") names; imports: $(echo $imports)"
exit $status
