# nimbrel_module(<name> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# One folder, one static library. Headers are included as "<folder>/<file>.hpp"
# relative to the project's root.
function(nimbrel_module name)
  cmake_parse_arguments(M "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  # Compiled eight sources at a time: the headers they share are read once per batch, which
  # halves the libraries' build. A name in an anonymous namespace must therefore be unique in
  # its folder. g++ takes those namespaces in the included sources for a header's and warns
  # about every coroutine frame that holds one of their types; that warning is off here.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_PUBLIC_DEPS} PRIVATE ${M_PRIVATE_DEPS})
endfunction()

# Tests are compiled for debugging (-Og keeps the debug information whole) in little more than
# half the time -O2 takes; the code they test keeps the build type's optimisation.
set(NIMBREL_TEST_OPTIMIZATION $<$<NOT:$<CONFIG:Debug>>:-Og>)

# nimbrel_test_pch(<name> LIBRARIES ... [HEADERS ...])
# The headers nearly every test includes, and HEADERS, precompiled once in the object library
# <name> for the tests that reuse it (see nimbrel_test). g++ takes a precompiled header only
# where each macro defined on the command line when it was made is defined alike and none of
# the others is one it read: <name> links just the LIBRARIES whose definitions all its tests
# have.
function(nimbrel_test_pch name)
  cmake_parse_arguments(P "" "" "LIBRARIES;HEADERS" ${ARGN})
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/tests/test_pch.cpp)
  target_link_libraries(${name} PRIVATE ${P_LIBRARIES})
  target_compile_options(${name} PRIVATE ${NIMBREL_TEST_OPTIMIZATION})
  target_precompile_headers(${name} PRIVATE
    <gtest/gtest.h> <gmock/gmock.h> <boost/json.hpp> [["server/core/task.hpp"]]
    <algorithm> <chrono> <filesystem> <fstream> <functional> <map> <memory> <optional> <set>
    <sstream> <string> <string_view> <thread> <utility> <vector>
    [["tests/support/tree/tree_paths.hpp"]] ${P_HEADERS})
endfunction()

# nimbrel_test(<name> SOURCES ... DEPS ... LABELS ... [FIXTURES ...])
# A GoogleTest executable registered with CTest, one CTest entry per test case. FIXTURES
# names CTest fixtures every case requires (pg_cluster: the database tests' shared cluster).
# The test reuses the precompiled header NIMBREL_TEST_PCH names (test_pch unless set).
function(nimbrel_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;DEPS;LABELS;FIXTURES" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} test_support GTest::gtest GTest::gmock)
  if(NOT NIMBREL_TEST_PCH)
    set(NIMBREL_TEST_PCH test_pch)
  endif()
  target_precompile_headers(${name} REUSE_FROM ${NIMBREL_TEST_PCH})
  target_compile_options(${name} PRIVATE ${NIMBREL_TEST_OPTIMIZATION})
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

# nimbrel_tree_paths(<target> <NAME> <path> [<NAME> <path>...])
# Defines each NAME for <target> as its path, a text to use as a C string. A path in the build
# folder (a generator expression such as $<TARGET_FILE:x> is taken for one) or in the source
# tree is read at run time through TestSupport::in_build or in_source, so that the compile
# flags do not carry the checkout's folder (tests/support/tree/tree_paths.hpp); any other path
# is defined as it stands.
function(nimbrel_tree_paths target)
  set(definitions)
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs name path)
    if(path MATCHES "^\\$<")
      set(value "TestSupport::in_build(\"$<PATH:RELATIVE_PATH,${path},${PROJECT_BINARY_DIR}>\")")
    else()
      cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" NORMALIZE in_build)
      cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${path}" NORMALIZE in_source)
      if(in_build)
        file(RELATIVE_PATH relative ${PROJECT_BINARY_DIR} ${path})
        set(value "TestSupport::in_build(\"${relative}\")")
      elseif(in_source)
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
        set(value "TestSupport::in_source(\"${relative}\")")
      else()
        set(value "\"${path}\"")
      endif()
    endif()
    list(APPEND definitions "${name}=${value}")
  endwhile()
  target_compile_definitions(${target} PRIVATE ${definitions})
  target_link_libraries(${target} PRIVATE test_tree_paths)
endfunction()
