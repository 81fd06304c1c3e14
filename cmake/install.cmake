include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS ossbridge EXPORT ossbridgeTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${CMAKE_SOURCE_DIR}/include/ossbridge.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT ossbridgeTargets NAMESPACE ossbridge::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ossbridge)

configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/ossbridgeConfig.cmake.in
  ${CMAKE_BINARY_DIR}/ossbridgeConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ossbridge)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ossbridgeConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/ossbridgeConfig.cmake
              ${CMAKE_BINARY_DIR}/ossbridgeConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/ossbridge)

# The pkg-config file finds the prefix from where it lies (${pcfiledir}), so
# it names the tree it was installed into (cmake --install --prefix), not the
# prefix of the configure step. Folders given as absolute paths stay as given.
set(OSSBRIDGE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
if(NOT IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  file(RELATIVE_PATH up /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(OSSBRIDGE_PC_PREFIX "\${pcfiledir}/${up}")
endif()
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(OSSBRIDGE_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(OSSBRIDGE_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
configure_file(${CMAKE_SOURCE_DIR}/cmake/ossbridge.pc.in
  ${CMAKE_BINARY_DIR}/ossbridge.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/ossbridge.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
