#!/usr/bin/env bash
# make-import-lib.sh TRIPLET DLL CORE_LIBRARY IMPORT_LIBRARY
#
# The import library of ossbridge.dll for mingw hosts that link against it.
# The DLL exports the standard-call functions under their plain names
# (--kill-at), but a compiler calling them through the header refers to
# "_Name@<bytes>": this library maps each such symbol to the plain export
# (dlltool -k), and CHttpSocket's members to themselves. The byte counts come
# from the compiled functions, so the header stays their only source.
set -euo pipefail
# The names hold "?": no pathname expansion of them.
set -f
triplet=$1 dll=$2 core=$3 out=$4
def=$out.def

exports=$("$triplet-objdump" -p "$dll" |
          sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p')
decorated=$("$triplet-nm" -g --defined-only "$core" | awk '$2 == "T" { print $3 }')
{
  echo "LIBRARY $(basename "$dll")"
  echo "EXPORTS"
  for name in $exports; do
    case "$name" in
      _Z*) echo "  $name" ;;
      # Microsoft's C++ names are for Microsoft's linker (make-msvc-import-lib.sh).
      \?*) ;;
      *)
        full=$(grep -m1 -E "^_${name}@[0-9]+$" <<<"$decorated" || true)
        [ -n "$full" ] || { echo "make-import-lib: no standard-call symbol for $name" >&2; exit 1; }
        echo "  ${full#_}"
        ;;
    esac
  done
} > "$def"
"$triplet-dlltool" --kill-at --input-def "$def" --dllname "$(basename "$dll")" --output-lib "$out"
