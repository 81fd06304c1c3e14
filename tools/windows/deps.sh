#!/usr/bin/env bash
# tools/windows/deps.sh: builds the Windows build's dependencies once and
# prints the folder they are installed in.
#
# Debian ships no mingw builds of OpenSSL, JsonCpp or Boost, so they are
# compiled from Debian's source packages (the same versions as the Linux
# build's packages where the archive still has them), static, for i686;
# GoogleTest from /usr/src/googletest. Everything goes into one folder
# outside the build tree, named for the versions and for this recipe:
#   ${OSSBRIDGE_MINGW_CACHE:-~/.cache/ossbridge-mingw}/<versions>-<recipe hash>
# A complete folder is reused as it is; a change of any version, of this
# script or of the toolchain file makes a new one. Nothing else depends on
# the folder: deleting it only costs the next run the build.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
toolchain=$root/cmake/mingw-i686.cmake
cache=${OSSBRIDGE_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/ossbridge-mingw}
jobs=${OSSBRIDGE_JOBS:-4}
readonly triplet=i686-w64-mingw32

log() { echo "deps: $*" >&2; }

# The version apt-get source would fetch: the Linux package's own source
# version when the archive has it, else the archive's newest.
source_version() {
  local src=$1 binary=$2 installed
  installed=$(dpkg-query -W -f='${source:Version}' "$binary" 2>/dev/null || true)
  if [ -n "$installed" ] && apt-get source --print-uris "$src=$installed" >/dev/null 2>&1; then
    echo "$installed"; return
  fi
  apt-get source --print-uris "$src" 2>/dev/null |
    sed -n "s/^'[^']*' ${src}_\(.*\)\.dsc .*/\1/p" | sed 's/%7e/~/g; s/%2b/+/g'
}

openssl_v=$(source_version openssl libssl-dev)
jsoncpp_v=$(source_version libjsoncpp libjsoncpp-dev)
boost_v=$(source_version boost1.74 libboost1.74-dev)
gtest_v=$(dpkg-query -W -f='${Version}' googletest)
gcc_v=$(dpkg-query -W -f='${Version}' g++-mingw-w64-i686-posix)
for v in openssl_v jsoncpp_v boost_v gtest_v gcc_v; do
  [ -n "${!v}" ] || { log "cannot tell the version for ${v%_v} (deb-src entries and './run setup-windows'?)"; exit 1; }
done
recipe=$(cat "$0" "$toolchain" | sha256sum | cut -c1-10)
key="openssl-$openssl_v.jsoncpp-$jsoncpp_v.boost-$boost_v.gtest-$gtest_v.mingw-$gcc_v.$recipe"
key=${key//[^A-Za-z0-9.+_-]/_}
prefix=$cache/$key

if [ -f "$prefix/.complete" ]; then
  echo "$prefix"; exit 0
fi
mkdir -p "$cache/src"
# One build per cache at a time; a second caller waits and then reuses it.
exec 9>"$cache/.lock"
flock 9
if [ -f "$prefix/.complete" ]; then
  echo "$prefix"; exit 0
fi

# A failed build leaves its folders and logs for a look; the next run clears
# them. The libraries are installed straight into their final folder (their
# pkg-config files name it); only the mark at the end makes it complete.
rm -rf "$cache"/work.* "$prefix"
work=$(mktemp -d "$cache/work.XXXXXX")
stage=$prefix
mkdir -p "$stage"
log "building into $prefix"
started=$SECONDS

# Fetches a source package into the shared download folder (apt-get keeps
# files whose checksums match) and checks that each file named after the
# version exists with the archive's checksum. Only those files are needed:
# apt-get's status is not, since a mirror may lack a file that is not.
fetch() {
  local package=$1 file; shift
  ( cd "$cache/src" && apt-get source --download-only "$package" >"$work/fetch.log" 2>&1 ) || true
  for file in "$@"; do
    local sum
    sum=$(apt-get source --print-uris "$package" 2>/dev/null |
          awk -v f="$file" '$2 == f { sub(/^SHA256:/, "", $4); print $4 }')
    if [ -z "$sum" ] || ! echo "$sum  $cache/src/$file" | sha256sum -c --status 2>/dev/null; then
      cat "$work/fetch.log" >&2
      log "cannot fetch $file of $package"
      return 1
    fi
  done
}

timed() {
  local name=$1 start=$SECONDS; shift
  "$@"
  log "$name built in $((SECONDS - start)) s"
}

build_openssl() {
  local upstream=${openssl_v%-*}
  fetch "openssl=$openssl_v" "openssl_${upstream}.orig.tar.gz"
  # Debian's patch set breaks the i386 assembly for mingw; the untouched
  # upstream tarball builds.
  tar -xzf "$cache/src/openssl_${upstream}.orig.tar.gz" -C "$work"
  cd "$work/openssl-$upstream"
  # no-autoload-config: the library never reads an openssl.cnf from a
  # folder fixed at build time; no-module: providers are built in.
  ./Configure mingw --cross-compile-prefix=$triplet- --prefix="$stage" --libdir=lib \
    no-shared no-tests no-module no-autoload-config >"$work/openssl-configure.log" 2>&1
  make -j "$jobs" build_libs >"$work/openssl-build.log" 2>&1 ||
    { tail -n 40 "$work/openssl-build.log" >&2; return 1; }
  make install_dev >"$work/openssl-install.log" 2>&1
}

build_jsoncpp() {
  local upstream=${jsoncpp_v%-*}
  fetch "libjsoncpp=$jsoncpp_v" "libjsoncpp_${jsoncpp_v}.dsc" "libjsoncpp_${upstream}.orig.tar.gz" \
    "libjsoncpp_${jsoncpp_v}.debian.tar.xz"
  ( cd "$work" && dpkg-source -x "$cache/src/libjsoncpp_${jsoncpp_v}.dsc" jsoncpp >/dev/null )
  cmake -S "$work/jsoncpp" -B "$work/jsoncpp-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF \
    -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
    -DJSONCPP_WITH_EXAMPLE=OFF >"$work/jsoncpp.log" 2>&1
  cmake --build "$work/jsoncpp-build" -j "$jobs" --target install >>"$work/jsoncpp.log" 2>&1 ||
    { tail -n 40 "$work/jsoncpp.log" >&2; return 1; }
}

build_boost() {
  local upstream=${boost_v%-*}
  fetch "boost1.74=$boost_v" "boost1.74_${boost_v}.dsc" "boost1.74_${upstream}.orig.tar.xz" \
    "boost1.74_${boost_v}.debian.tar.xz"
  ( cd "$work" && dpkg-source -x "$cache/src/boost1.74_${boost_v}.dsc" boost >/dev/null )
  cd "$work/boost"
  # Debian's repacked tarball leaves out the build tool's generated parser.
  ( cd tools/build && bison -y -d -o src/engine/jamgram.cpp src/engine/jamgram.y )
  ./bootstrap.sh --with-toolset=gcc >"$work/boost-bootstrap.log" 2>&1 ||
    { tail -n 40 "$work/boost-bootstrap.log" >&2; return 1; }
  echo "using gcc : mingw : $triplet-g++-posix ;" > "$work/user-config.jam"
  # Only the compiled parts the library links; Asio, Beast and the rest
  # are headers.
  ./b2 -j "$jobs" -q --user-config="$work/user-config.jam" --prefix="$stage" --layout=system \
    toolset=gcc-mingw target-os=windows address-model=32 architecture=x86 \
    threadapi=win32 threading=multi link=static variant=release -sNO_ZLIB=1 -sNO_BZIP2=1 \
    --disable-icu --with-thread --with-regex --with-filesystem --with-date_time \
    install >"$work/boost-build.log" 2>&1 ||
    { tail -n 40 "$work/boost-build.log" >&2; return 1; }
}

build_gtest() {
  cmake -S /usr/src/googletest -B "$work/gtest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >"$work/gtest.log" 2>&1
  cmake --build "$work/gtest-build" -j "$jobs" --target install >>"$work/gtest.log" 2>&1 ||
    { tail -n 40 "$work/gtest.log" >&2; return 1; }
}

timed OpenSSL build_openssl
timed JsonCpp build_jsoncpp
timed Boost build_boost
timed GoogleTest build_gtest

rm -rf "$work"
touch "$prefix/.complete"
log "all built in $((SECONDS - started)) s: $prefix"
echo "$prefix"
