#!/usr/bin/env bash
# build.sh CLANG_CL LLD_LINK DLLTOOL OSSBRIDGE_LIB OUT_DIR
#
# The hosts built in Microsoft's ABI: clang-cl for i686-pc-windows-msvc and
# lld-link, with no header or library of Microsoft's (/X, /NODEFAULTLIB):
# runtime.h declares what they use, and import libraries of kernel32, ntdll
# and msvcrt come from the .def files here. Into OUT_DIR:
#   flat_host.exe           the flat exports, in C
#   class_host.exe          CHttpSocket, in C++, on msvcrt's heap
#   class_host_standin.exe  the same on the heap of standin_crt.dll
#   class_host_heap.exe     the same on the process heap, importing no free
#   standin_crt.dll         a stand-in C runtime
set -euo pipefail
cl=$1 lld=$2 dlltool=$3 ossbridge_lib=$4 out=$5
src=$(cd "$(dirname "$0")" && pwd)
ossbridge_lib=$(realpath --relative-to="$out" "$ossbridge_lib")
include=$(cd "$src/../../../include" && pwd)
mkdir -p "$out/obj"
# Relative paths from here on: both tools read "/..." as an option.
cd "$out"
obj=obj

flags=(--target=i686-pc-windows-msvc /nologo /c /O2 /GS- /Zl /X /W4 /WX
       -fms-compatibility-version=19.29 -I"$src" -I"$include")
cflags=("${flags[@]}" /TC)
cxxflags=("${flags[@]}" /TP /std:c++17 /GR /EHs-c- /Zc:threadSafeInit- /Zc:sizedDealloc)
link=("$lld" /nologo /NODEFAULTLIB /MACHINE:X86 /SAFESEH:NO)

for lib in kernel32 ntdll msvcrt msvcrt_heap; do
  "$dlltool" -m i386 -k -d "$src/$lib.def" -l "$obj/$lib.lib"
done
"$cl" "${cflags[@]}" /Foobj/startup.obj -- "$src/startup.c"
"$cl" "${cflags[@]}" /Foobj/measure.obj -- "$src/measure.c"
"$cl" "${cflags[@]}" /Foobj/flat_host.obj -- "$src/flat_host.c"
"$cl" "${cflags[@]}" /Foobj/standin_crt.obj -- "$src/standin_crt.c"
"$cl" "${cxxflags[@]}" /Foobj/class_host.obj -- "$src/class_host.cpp"
"$cl" "${cxxflags[@]}" -DHOST_STANDIN_HEAP /Foobj/class_host_standin.obj -- "$src/class_host.cpp"
"$cl" "${cxxflags[@]}" -DHOST_PROCESS_HEAP /Foobj/class_host_heap.obj -- "$src/class_host.cpp"

"${link[@]}" /DLL /ENTRY:StandinEntry /DEF:"$src/standin_crt.def" /OUT:"standin_crt.dll" \
  /IMPLIB:"$obj/standin_crt.lib" "$obj/standin_crt.obj" "$obj/kernel32.lib"
host=("${link[@]}" /SUBSYSTEM:CONSOLE /ENTRY:HostStartup "$obj/startup.obj" "$obj/measure.obj")
runtime=("$obj/kernel32.lib" "$obj/ntdll.lib" "$obj/msvcrt.lib")
"${host[@]}" /OUT:"flat_host.exe" "$obj/flat_host.obj" "${runtime[@]}" "$obj/msvcrt_heap.lib" \
  "$ossbridge_lib"
"${host[@]}" /OUT:"class_host.exe" "$obj/class_host.obj" "${runtime[@]}" \
  "$obj/msvcrt_heap.lib" "$ossbridge_lib"
"${host[@]}" /OUT:"class_host_standin.exe" "$obj/class_host_standin.obj" "${runtime[@]}" \
  "$obj/standin_crt.lib" "$ossbridge_lib"
# No malloc or free to link: a reference to either fails here.
"${host[@]}" /OUT:"class_host_heap.exe" "$obj/class_host_heap.obj" "${runtime[@]}" "$ossbridge_lib"
