#!/usr/bin/env bash
# make-msvc-import-lib.sh DLLTOOL OBJDUMP NM DLL CORE_LIBRARY IMPORT_LIBRARY
#
# The import library of ossbridge.dll for hosts linked by Microsoft's linker
# (or lld-link). A compiler calling a standard-call function through the
# header refers to "__imp__Name@<bytes>": each such symbol imports the plain
# export (dlltool -k); the byte counts come from the compiled functions, as
# in make-import-lib.sh. CHttpSocket's Microsoft names import themselves,
# its vtable as data. GCC's names are left to the mingw import library.
set -euo pipefail
# The names hold "?": no pathname expansion of them.
set -f
dlltool=$1 objdump=$2 nm=$3 dll=$4 core=$5 out=$6
def=$out.def

exports=$("$objdump" -p "$dll" |
          sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p')
decorated=$("$nm" -g --defined-only "$core" | awk '$2 == "T" { print $3 }')
{
  echo "LIBRARY $(basename "$dll")"
  echo "EXPORTS"
  for name in $exports; do
    case "$name" in
      _Z*) ;;
      \?\?_7*) echo "  $name DATA" ;;
      \?*) echo "  $name" ;;
      *)
        full=$(grep -m1 -E "^_${name}@[0-9]+$" <<<"$decorated" || true)
        [ -n "$full" ] || { echo "make-msvc-import-lib: no standard-call symbol for $name" >&2; exit 1; }
        echo "  ${full#_}"
        ;;
    esac
  done
} > "$def"
grep -q '^  ??_7' "$def" || { echo "make-msvc-import-lib: the DLL exports no Microsoft names" >&2; exit 1; }
"$dlltool" -m i386 -k -d "$def" -D "$(basename "$dll")" -l "$out"
