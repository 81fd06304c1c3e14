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

# What ships beside ossbridge.dll for hosts (ossbridge_windows_host_files):
# CHttpSocket under the names of Microsoft's compiler as well
# (exports/msvc_abi*), the import library of Microsoft's linker
# (ossbridge.lib), the header, and the DLL stripped, its debug information in
# ossbridge.dll.debug beside it.
find_program(OSSBRIDGE_MINGW_OBJCOPY NAMES ${OSSBRIDGE_MINGW_TRIPLET}-objcopy REQUIRED)
find_program(OSSBRIDGE_MINGW_NM NAMES ${OSSBRIDGE_MINGW_TRIPLET}-nm REQUIRED)
find_program(OSSBRIDGE_MINGW_OBJDUMP NAMES ${OSSBRIDGE_MINGW_TRIPLET}-objdump REQUIRED)
find_program(OSSBRIDGE_LLVM_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool REQUIRED)

function(ossbridge_windows_host_files target core)
  target_sources(${target} PRIVATE
    ${CMAKE_SOURCE_DIR}/exports/msvc_abi_win.cpp
    ${CMAKE_SOURCE_DIR}/exports/msvc_abi.def)
  set(tools ${CMAKE_SOURCE_DIR}/tools/windows)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${tools}/strip-dll.sh ${OSSBRIDGE_MINGW_OBJCOPY} $<TARGET_FILE:${target}>
    COMMAND ${tools}/make-msvc-import-lib.sh ${OSSBRIDGE_LLVM_DLLTOOL} ${OSSBRIDGE_MINGW_OBJDUMP}
            ${OSSBRIDGE_MINGW_NM} $<TARGET_FILE:${target}> $<TARGET_FILE:${core}>
            $<TARGET_FILE_DIR:${target}>/ossbridge.lib
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/include/ossbridge.h
            $<TARGET_FILE_DIR:${target}>/ossbridge.h
    VERBATIM)
endfunction()
