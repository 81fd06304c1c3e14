#!/usr/bin/env bash
# check_msvc_exports.sh CLANG_CL READOBJ NM JQ OBJDUMP INCLUDE_DIR DLL IMPORT_LIB
#
# The names under which Microsoft's compiler exports CHttpSocket, as the
# header declares it, are what the DLL exports under Microsoft's names and
# what the import library imports: nothing missing, nothing beyond. The
# names are the compiler's own: clang-cl compiles the header with the class
# marked for export, and a definition of every member the header declares
# (generated from the compiler's syntax tree, with empty bodies), and
# writes one export directive per name into the object file. A member added
# to the header therefore fails here until the DLL exports it.
set -euo pipefail
cl=$1 readobj=$2 nm=$3 jq=$4 objdump=$5 include=$6 dll=$7 import_lib=$8
work=$(mktemp -d "${TMPDIR:-/tmp}/ossbridge-msvc-names.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The names hold "?": no pathname expansion of them.
set -f
flags=(--target=i686-pc-windows-msvc /nologo /X -fms-compatibility-version=19.29 /std:c++17)

# One definition per member of the class that header_dir/ossbridge.h declares.
definitions() {
  local header_dir=$1 kind name type params prefix suffix
  printf '#define OSSBRIDGE_BUILDING\n#include "ossbridge.h"\n' > "$work/declare.cpp"
  ( cd "$work" && "$cl" "${flags[@]}" /Zs -I"$header_dir" -Xclang -ast-dump=json -- declare.cpp ) |
    "$jq" -r '
      .inner[] | select(.kind == "CXXRecordDecl" and .name == "CHttpSocket"
                        and (.completeDefinition // false))
      | .inner[] | select((.isImplicit // false) | not)
      | select(.kind | test("^(CXXConstructorDecl|CXXDestructorDecl|CXXMethodDecl|VarDecl)$"))
      | [.kind, .name,
         (.type.qualType | gsub(" __attribute__\\(\\([a-z_]+\\)\\)"; "")),
         ([.inner[]? | select(.kind == "ParmVarDecl") | .type.qualType] | join(", "))]
      | @tsv' > "$work/members.tsv"
  [ -s "$work/members.tsv" ] || { echo "no members of CHttpSocket in the header" >&2; return 1; }
  printf '#define OSSBRIDGE_BUILDING\n#include "ossbridge.h"\n'
  while IFS=$'\t' read -r kind name type params; do
    case "$kind" in
      CXXConstructorDecl) echo "CHttpSocket::CHttpSocket($params) {}" ;;
      CXXDestructorDecl) echo "CHttpSocket::~CHttpSocket() {}" ;;
      CXXMethodDecl)
        prefix=${type%%"($params)"*} suffix=${type#*"($params)"}
        [ "$prefix" != "$type" ] || { echo "cannot read the type of $name: $type" >&2; return 1; }
        case "$suffix" in *const*) suffix=" const" ;; *) suffix="" ;; esac
        echo "${prefix% } CHttpSocket::$name($params)$suffix { __builtin_trap(); }"
        ;;
      *) echo "static member $name: not handled by this check" >&2; return 1 ;;
    esac
  done < "$work/members.tsv"
}

# The names of the export directives that compiling those definitions gives.
header_names() {
  definitions "$1" > "$work/define.cpp" || return 1
  ( cd "$work" && "$cl" "${flags[@]}" /c /Zl /GS- -I"$1" /Fodefine.obj -- define.cpp ) || return 1
  "$readobj" --coff-directives "$work/define.obj" | grep -o '/EXPORT:[^ ]*' |
    sed 's|^/EXPORT:||; s|,DATA$||; s|^"||; s|"$||' | sort -u
}

dll_names=$("$objdump" -p "$dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
            sed -n 's/^\s*\[ *[0-9]*\] //p' | grep '^?' | sort -u || true)
imported=$("$nm" "$import_lib" 2>/dev/null | awk '{ print $NF }' | sed -n 's/^__imp_//p' | sort -u)

# Prints what differs between the header's names and the DLL's; false then.
compare() {
  local header=$1 status=0 name
  for name in $(comm -23 <(echo "$header") <(echo "$dll_names")); do
    echo "declared in the header, not exported by the DLL: $name"; status=1
  done
  for name in $(comm -13 <(echo "$header") <(echo "$dll_names")); do
    echo "exported by the DLL, not declared in the header: $name"; status=1
  done
  for name in $(comm -23 <(echo "$header") <(echo "$imported")); do
    echo "not in the import library: $name"; status=1
  done
  return $status
}

names=$(header_names "$include") || { echo "cannot read the header's names"; exit 1; }
grep -qx '??_7CHttpSocket@@6B@' <<<"$names" || { echo "no vtable among the header's names"; exit 1; }
status=0
compare "$names" || status=1

# The check itself: a member added to the header must show as missing.
mkdir -p "$work/added"
sed '0,/^public:/s//public:\n    int AddedMember(const char *text);/' "$include/ossbridge.h" > "$work/added/ossbridge.h"
added=$(header_names "$work/added") || { echo "cannot read the names of the changed header"; exit 1; }
report=$(compare "$added" || true)
grep -qxF 'declared in the header, not exported by the DLL: ?AddedMember@CHttpSocket@@QAEHPBD@Z' \
  <<<"$report" || { echo "a member added to the header went unnoticed"; status=1; }

[ "$status" = 0 ] && echo "Microsoft names ok: $(wc -l <<<"$names") names of CHttpSocket, exported and imported"
exit $status
