# The 32-bit Windows build (cmake/mingw-i686.cmake): everything the DLL
# needs is linked in statically, so it imports only system DLLs.
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR "the Windows build is 32-bit: use cmake/mingw-i686.cmake")
endif()

set(Boost_USE_STATIC_LIBS ON)
set(OPENSSL_USE_STATIC_LIBS ON)

add_compile_definitions(
  # Windows 7 API level; Asio asks for one to be named.
  _WIN32_WINNT=0x0601
  WIN32_LEAN_AND_MEAN
  NOMINMAX
  # localtime_r and gmtime_r from the mingw runtime.
  _POSIX_THREAD_SAFE_FUNCTIONS)

# The C++ runtime, libgcc (DWARF-2 unwinding) and winpthreads go into each
# binary; no exception crosses a DLL boundary, so each unwinder stays inside
# its own module.
add_link_options(-static)
