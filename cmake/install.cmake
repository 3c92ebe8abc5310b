# Installs the library, its header and a package config, so that another project's
# find_package(meldrix) and target_link_libraries(x PRIVATE meldrix::meldrix) work.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS meldrix EXPORT meldrixTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/meldrix DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS MELDRIX RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT meldrixTargets NAMESPACE meldrix:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/meldrix)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/meldrixConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/meldrixConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/meldrix)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/meldrixConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/meldrixConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/meldrixConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/meldrix)
