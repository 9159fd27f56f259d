# The lookup by any text (server/base/i18n/i18n.hpp) is the translation module's own: every other
# source of the server looks texts up through text_key.hpp, whose keys the compiler checks.
# Fails naming each source outside server/base/i18n/*.cpp that includes i18n.hpp.
#
#   cmake -DSOURCE_DIR=<tree holding server/> -P check_raw_lookups.cmake
cmake_minimum_required(VERSION 3.25)

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/server/*.cpp ${SOURCE_DIR}/server/*.hpp ${SOURCE_DIR}/server/*.h)
set(offenders "")
foreach(source IN LISTS sources)
  if(source MATCHES "^server/base/i18n/[^/]+\\.cpp$")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]server/base/i18n/i18n\\.hpp[\">]")
  if(includes)
    string(APPEND offenders "  ${source}\n")
  endif()
endforeach()
if(offenders)
  message(FATAL_ERROR "sources that look texts up by any text, not by a checked key:\n${offenders}")
endif()
message(STATUS "every lookup outside the translation module goes through a checked key")
