#!/usr/bin/env bash
# install_test.sh BUILD_DIR C_HOST_SOURCE EXPECTED_ADDRESS
# Installs the built library into a fresh temporary prefix, then builds the
# C host against that tree twice, through find_package(ossbridge) in a CMake
# project and through pkg-config, and runs both against the installed
# library. The pkg-config file must name the prefix it was installed into.
set -euo pipefail
build=$1 source=$2 expected=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/ossbridge-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" > "$work/install.log"
pcdir=$(dirname "$(find "$prefix" -name ossbridge.pc)")
export PKG_CONFIG_PATH=$pcdir
named=$(cd "$(pkg-config --variable=prefix ossbridge)" && pwd -P)
if [ "$named" != "$(cd "$prefix" && pwd -P)" ]; then
  echo "install_test: ossbridge.pc names $named, installed in $prefix" >&2
  exit 1
fi

libdir=$(pkg-config --variable=libdir ossbridge)
# shellcheck disable=SC2046
cc -Wall -Werror -o "$work/host-pkg-config" "$source" $(pkg-config --cflags --libs ossbridge) \
  -Wl,-rpath,"$libdir"
"$work/host-pkg-config" "$expected"

mkdir "$work/cmake-host"
cp "$source" "$work/cmake-host/c_host.c"
cat > "$work/cmake-host/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.24)
project(c_host C)
find_package(ossbridge REQUIRED)
add_executable(c_host c_host.c)
target_link_libraries(c_host PRIVATE ossbridge::ossbridge)
CMAKE
cmake -S "$work/cmake-host" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="-Wall -Werror" > "$work/cmake.log"
cmake --build "$work/cmake-build" > "$work/build.log"
# The host must load the installed library, not the build tree's. (Read
# whole first: grep -q leaving early would end ldd with SIGPIPE.)
loaded=$(ldd "$work/cmake-build/c_host")
case "$loaded" in
  *"libossbridge.so.0 => $prefix/"*) ;;
  *) echo "install_test: the CMake host does not load the installed library:" >&2
     echo "$loaded" >&2
     exit 1 ;;
esac
"$work/cmake-build/c_host" "$expected"
echo "install_test: both hosts ran against $prefix"
