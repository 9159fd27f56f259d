# nimbrel_module(<name> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# One folder, one static library. Headers are included as "<folder>/<file>.hpp"
# relative to the project's root.
function(nimbrel_module name)
  cmake_parse_arguments(M "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_PUBLIC_DEPS} PRIVATE ${M_PRIVATE_DEPS})
endfunction()

# nimbrel_test(<name> SOURCES ... DEPS ... LABELS ... [FIXTURES ...])
# A GoogleTest executable registered with CTest, one CTest entry per test case. FIXTURES
# names CTest fixtures every case requires (pg_cluster: the database tests' shared cluster).
function(nimbrel_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;DEPS;LABELS;FIXTURES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} test_support GTest::gtest GTest::gmock)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(extra_properties)
  if(T_FIXTURES)
    set(extra_properties FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT} ${extra_properties}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
endfunction()
