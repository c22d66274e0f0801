# What `cmake --install` puts under the prefix: libkorvex.so and
# libkorvex_platform.so with their versions and sonames, the public header
# (include/korvex/korvex.h), the platform's public headers
# (include/korvex/platform/...), korvex.pc and korvex-platform.pc for
# pkg-config and the package files of find_package(Korvex), which names the
# libraries Korvex::korvex and Korvex::platform. All describe the prefix
# relative to their own place, so an installed tree can be moved.
include(CMakePackageConfigHelpers)

install(TARGETS korvex platform EXPORT KorvexTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${KORVEX_PUBLIC_HEADER} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvex)
foreach(header IN LISTS KORVEX_PLATFORM_PUBLIC_HEADERS)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${KORVEX_PLATFORM_HEADER_ROOT}/platform/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/korvex/platform/${folder})
endforeach()

set(pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH KORVEX_PC_PREFIX /prefix/${pkgconfig_dir} /prefix)
string(REGEX REPLACE "/$" "" KORVEX_PC_PREFIX "${KORVEX_PC_PREFIX}")
foreach(package korvex korvex-platform)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/${package}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${package}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${package}.pc DESTINATION ${pkgconfig_dir})
endforeach()

set(cmake_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Korvex)
install(EXPORT KorvexTargets NAMESPACE Korvex:: DESTINATION ${cmake_package_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KorvexConfigVersion.cmake
  VERSION ${KORVEX_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/KorvexConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/KorvexConfigVersion.cmake
  DESTINATION ${cmake_package_dir})
