# Outside headers a target may precompile, by set. Every translation unit of a target parses
# them again otherwise: Asio's awaitable alone, which the coroutine type pulls in, is about
# 110,000 lines. A set is worth it for a target with several files that include it.
set(NIMBREL_PCH_std <string> <string_view> <vector> <optional> <memory> <functional> <chrono>)
set(NIMBREL_PCH_asio <boost/asio/awaitable.hpp>)
set(NIMBREL_PCH_json <boost/json/value.hpp> <boost/json/object.hpp> <boost/json/array.hpp>
    <boost/json/string.hpp>)
set(NIMBREL_PCH_gtest <gtest/gtest.h> <gmock/gmock.h>)

# nimbrel_precompile(<target> <set>...): the target precompiles the standard headers and the
# named sets. Each target makes its own precompiled header, with its own flags, so none is
# ever rejected.
function(nimbrel_precompile target)
  set(headers ${NIMBREL_PCH_std})
  set(sets ${ARGN})
  list(REMOVE_ITEM sets std)
  foreach(set_name IN LISTS sets)
    if(NOT DEFINED NIMBREL_PCH_${set_name})
      message(FATAL_ERROR "nimbrel_precompile: no header set '${set_name}'")
    endif()
    list(APPEND headers ${NIMBREL_PCH_${set_name}})
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# nimbrel_module(<name> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...] [PCH <set>...])
# One folder, one static library. Headers are included as "<folder>/<file>.hpp"
# relative to the project's root. PCH names the header sets to precompile (see above).
function(nimbrel_module name)
  cmake_parse_arguments(M "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS;PCH" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_PUBLIC_DEPS} PRIVATE ${M_PRIVATE_DEPS})
  if(M_PCH)
    nimbrel_precompile(${name} ${M_PCH})
  endif()
endfunction()

# nimbrel_test(<name> SOURCES ... DEPS ... LABELS ... [FIXTURES ...] [PCH <set>...])
# A GoogleTest executable registered with CTest, one CTest entry per test case. FIXTURES
# names CTest fixtures every case requires (pg_cluster: the database tests' shared cluster).
# A test of three files or more precompiles GoogleTest and the sets PCH names.
function(nimbrel_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;DEPS;LABELS;FIXTURES;PCH" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_DEPS} test_support GTest::gtest GTest::gmock)
  list(LENGTH T_SOURCES source_count)
  if(source_count GREATER_EQUAL 3 OR T_PCH)
    nimbrel_precompile(${name} gtest ${T_PCH})
  endif()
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
