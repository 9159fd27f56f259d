# nimbrel_english_keys(<json file> <header>)
# Writes the keys of the English translation file into <header> as a constexpr list of texts
# (I18n::Generated::kEnglishKeys), the list a Key is checked against when it is compiled
# (text_key.hpp). The header is rewritten only when the keys change, and the build configures
# again when the file changes.
function(nimbrel_english_keys json_file header)
  file(READ ${json_file} json)
  string(JSON count LENGTH "${json}")
  set(body "")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(index RANGE ${last})
      string(JSON key MEMBER "${json}" ${index})
      string(REPLACE "\\" "\\\\" key "${key}")
      string(REPLACE "\"" "\\\"" key "${key}")
      string(REPLACE "\n" "\\n" key "${key}")
      string(APPEND body "    \"${key}\",\n")
    endforeach()
  endif()
  file(RELATIVE_PATH source ${PROJECT_SOURCE_DIR} ${json_file})
  set(text "#pragma once
// The keys of ${source}, made from it when the build is configured.
#include <array>
#include <string_view>

namespace I18n::Generated {

inline constexpr std::array<std::string_view, ${count}> kEnglishKeys = {
${body}};

}  // namespace I18n::Generated
")
  file(WRITE ${header}.new "${text}")
  configure_file(${header}.new ${header} COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${json_file})
endfunction()
