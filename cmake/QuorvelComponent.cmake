# quorvel_component(<name> SOURCES ... [DEPS ...])
# One static library per subsystem. Headers are included as "<dir>/<file>.h"
# from src/, so every include names the component it comes from.
function(quorvel_component name)
  cmake_parse_arguments(QC "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${QC_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${QC_DEPS})
endfunction()

# quorvel_test(<name> SOURCES ... [DEPS ...])
# One GoogleTest executable, each test registered with CTest.
function(quorvel_test name)
  cmake_parse_arguments(QT "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${QT_SOURCES})
  target_link_libraries(${name} PRIVATE ${QT_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QUORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUORVEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
