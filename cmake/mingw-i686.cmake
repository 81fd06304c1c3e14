# Cross-compiles for 32-bit Windows with Debian's mingw-w64 (posix thread
# model: std::thread and std::mutex come from winpthreads).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DOSSBRIDGE_MINGW_DEPS=<prefix>
#
# OSSBRIDGE_MINGW_DEPS is the folder tools/windows/deps.sh installs OpenSSL,
# JsonCpp, Boost and GoogleTest into; only it and the mingw sysroot are
# searched for libraries, headers and packages, never the build machine's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(OSSBRIDGE_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_C_COMPILER ${OSSBRIDGE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${OSSBRIDGE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${OSSBRIDGE_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${OSSBRIDGE_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${OSSBRIDGE_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile projects read this file again and need the same folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OSSBRIDGE_MINGW_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${OSSBRIDGE_MINGW_TRIPLET})
if(OSSBRIDGE_MINGW_DEPS)
  list(PREPEND CMAKE_FIND_ROOT_PATH ${OSSBRIDGE_MINGW_DEPS})
  list(PREPEND CMAKE_PREFIX_PATH ${OSSBRIDGE_MINGW_DEPS})
  set(ENV{PKG_CONFIG_LIBDIR} ${OSSBRIDGE_MINGW_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
