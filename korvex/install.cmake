# What `cmake --install` puts under the prefix: libkorvex.so with its version
# and soname, the public header (include/korvex/korvex.h), korvex.pc for
# pkg-config and the package files of find_package(Korvex), which names the
# library Korvex::korvex. Both describe the prefix relative to their own
# place, so an installed tree can be moved.
include(CMakePackageConfigHelpers)

install(TARGETS korvex EXPORT KorvexTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${KORVEX_PUBLIC_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvex)

set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH KORVEX_PC_PREFIX /prefix/${pkgconfig_dir} /prefix)
string(REGEX REPLACE "/$" "" KORVEX_PC_PREFIX "${KORVEX_PC_PREFIX}")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/korvex.pc.in ${CMAKE_CURRENT_BINARY_DIR}/korvex.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/korvex.pc DESTINATION ${pkgconfig_dir})

set(cmake_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Korvex)
install(EXPORT KorvexTargets NAMESPACE Korvex:: DESTINATION ${cmake_package_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KorvexConfigVersion.cmake
  VERSION ${KORVEX_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/KorvexConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/KorvexConfigVersion.cmake
  DESTINATION ${cmake_package_dir})
