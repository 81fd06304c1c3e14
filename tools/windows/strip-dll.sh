#!/usr/bin/env bash
# strip-dll.sh OBJCOPY DLL
#
# Hosts get the DLL without its debug information, which is most of its
# size; that goes to DLL.debug beside it, and the DLL names that file
# (.gnu_debuglink, with its checksum), so gdb finds it.
set -euo pipefail
objcopy=$1 dll=$2
"$objcopy" --only-keep-debug "$dll" "$dll.debug"
"$objcopy" --strip-all "$dll"
"$objcopy" --add-gnu-debuglink="$dll.debug" "$dll"
