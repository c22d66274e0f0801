# Builds examples/play_sample.c in WORK, outside the source tree, against the
# library installed under PREFIX alone, the WAY another project would
# (pkg_config: the compiler with `pkg-config --cflags --libs korvex`;
# find_package: a CMake project with find_package(Korvex)), then plays
# RECORDING with it to the end and checks its snapshot. FLAGS are the
# sanitizer options the library was built with, which a program that loads
# it needs too. Without an X display the playing is skipped.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/sample_run_check.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/run_step.cmake)
separate_arguments(flags UNIX_COMMAND "${FLAGS}")

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY_FILE ${SAMPLE} ${WORK}/play_sample.c)
set(pkg_config ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${PREFIX}/${LIBDIR}/pkgconfig pkg-config)
if(WAY STREQUAL "pkg_config")
  run(${pkg_config} --cflags --libs korvex x11)
  separate_arguments(korvex_flags UNIX_COMMAND "${output}")
  run(${pkg_config} --variable=libdir korvex)
  string(STRIP "${output}" libdir)
  run(${C_COMPILER} ${flags} play_sample.c ${korvex_flags} -Wl,-rpath,${libdir} -o play_sample)
elseif(WAY STREQUAL "find_package")
  file(COPY_FILE ${CONSUMER} ${WORK}/CMakeLists.txt)
  run(${CMAKE_COMMAND} -S . -B build -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_PREFIX_PATH=${PREFIX}
      "-DCMAKE_C_FLAGS=${FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${FLAGS}")
  file(STRINGS ${WORK}/build/CMakeCache.txt package_dir REGEX "^Korvex_DIR:")
  if(NOT package_dir MATCHES "=${PREFIX}/")
    message(FATAL_ERROR "find_package(Korvex) found ${package_dir}, not the package under ${PREFIX}")
  endif()
  run(${CMAKE_COMMAND} --build build)
  file(RENAME ${WORK}/build/play_sample ${WORK}/play_sample)
else()
  message(FATAL_ERROR "no way ${WAY}")
endif()

# The program loads the installed library, not the build's.
run(ldd ${WORK}/play_sample)
if(NOT output MATCHES "libkorvex\\.so\\.[0-9]+ => ${PREFIX}/")
  message(FATAL_ERROR "play_sample does not load libkorvex.so from ${PREFIX}:\n${output}")
endif()

# To the end, however long the machine takes to show the pictures; nothing
# of the run may be left behind.
bounded(sample 300 ${WORK}/play_sample ${RECORDING} 0 ${WORK}/shot.bmp)
execute_process(COMMAND ${sample} RESULT_VARIABLE result)
check_sample_run(installed-sample ${result} ${WORK}/shot.bmp)
