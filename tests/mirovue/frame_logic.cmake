# The player frame's logic that needs no windows (speed table, status texts,
# CPU meter) as a library of its own, and its tests. Included once from the
# build's CMake files.
include_guard(GLOBAL)

find_package(GTest REQUIRED)
include(GoogleTest)

add_library(mirovue_frame_logic STATIC
  ${PROJECT_SOURCE_DIR}/mirovue/frame/cpu_usage.cpp
  ${PROJECT_SOURCE_DIR}/mirovue/frame/speed_table.cpp
  ${PROJECT_SOURCE_DIR}/mirovue/frame/status_text.cpp
)
target_include_directories(mirovue_frame_logic PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(mirovue_frame_logic PUBLIC korvex_threadpool)

add_executable(mirovue_frame_logic_tests
  ${CMAKE_CURRENT_LIST_DIR}/frame/cpu_usage_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/speed_table_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame/status_text_test.cpp
)
target_link_libraries(mirovue_frame_logic_tests PRIVATE mirovue_frame_logic GTest::gtest GTest::gtest_main)
target_include_directories(mirovue_frame_logic_tests PRIVATE ${PROJECT_SOURCE_DIR})
# Compiled for speed of building, like the engine's tests.
target_compile_options(mirovue_frame_logic_tests PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O0 -g1>)
gtest_discover_tests(mirovue_frame_logic_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
