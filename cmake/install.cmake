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

configure_file(${CMAKE_SOURCE_DIR}/cmake/ossbridge.pc.in
  ${CMAKE_BINARY_DIR}/ossbridge.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/ossbridge.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
