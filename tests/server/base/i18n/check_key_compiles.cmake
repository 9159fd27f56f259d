# The compiler's check of translation keys (server/base/i18n/text_key.hpp), run on small sources: a
# key the English table holds compiles; a key it lacks, a counted key without its plural and a
# key that is not known when compiling do not, and the report names what failed.
#
#   cmake -DCXX=<compiler> -DINCLUDES=<folder;folder> -DWORK_DIR=<scratch folder> -P check_key_compiles.cmake
cmake_minimum_required(VERSION 3.25)

set(flags -std=c++20 -fsyntax-only)
foreach(folder IN LISTS INCLUDES)
  list(APPEND flags -I${folder})
endforeach()
file(MAKE_DIRECTORY ${WORK_DIR})

# compile(<name> <body> <0 or 1: should it compile> [<text the report must hold>])
function(compile name body should_compile)
  set(source ${WORK_DIR}/${name}.cpp)
  file(WRITE ${source} "#include \"server/base/i18n/text_key.hpp\"\n\n${body}\n")
  execute_process(COMMAND ${CXX} ${flags} ${source}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(should_compile AND NOT status EQUAL 0)
    message(FATAL_ERROR "${name}: does not compile:\n${output}")
  endif()
  if(NOT should_compile)
    if(status EQUAL 0)
      message(FATAL_ERROR "${name}: compiles")
    endif()
    string(FIND "${output}" "${ARGV3}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name}: the compiler's report does not name \"${ARGV3}\":\n${output}")
    endif()
  endif()
  message(STATUS "${name}: as expected")
endfunction()

compile(known_keys [[
constexpr I18n::Key kText = "Load more";
constexpr I18n::Key kSubstituted = "`x` ago";
constexpr I18n::CountKey kCounted = "generic_views_count";
static_assert(kText.text() == "Load more" && kSubstituted.text() == "`x` ago");
static_assert(kCounted.text() == "generic_views_count");
]] 1)
compile(unknown_key [[
constexpr I18n::Key kText = "A text no translation file names";
]] 0 "key_missing_from_en_US_json")
compile(unknown_count_key [[
constexpr I18n::CountKey kCounted = "no_such_count";
]] 0 "key_missing_from_en_US_json")
compile(count_key_without_plural [[
constexpr I18n::CountKey kCounted = "Load more";
]] 0 "count_key_without_its_plural_in_en_US_json")
# A key made of a text known only when the program runs.
compile(key_of_a_variable [[
I18n::Key key_of(const char (&text)[10]) { return text; }
]] 0 "not a constant expression")
