# Writes the build's version texts into OUTPUT (a header), run at every build so that the
# date and the commit are those of the build. The file is replaced only when its text
# changes, so an unchanged version rebuilds nothing.
#   cmake -DSOURCE_DIR=<checkout> -DOUTPUT=<header> -P software_version.cmake
string(TIMESTAMP build_date "%Y.%m.%d" UTC)
set(commit "unknown")
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM)
  execute_process(COMMAND ${GIT_PROGRAM} rev-parse HEAD
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE git_status
    OUTPUT_VARIABLE git_head
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(git_status EQUAL 0 AND git_head MATCHES "^[0-9a-f]+$")
    string(SUBSTRING "${git_head}" 0 8 commit)
  endif()
  # The branch checked out, when there is one; a name that does not fit a plain string literal
  # is left out as if none were.
  execute_process(COMMAND ${GIT_PROGRAM} symbolic-ref --quiet --short HEAD
    WORKING_DIRECTORY ${SOURCE_DIR}
    RESULT_VARIABLE branch_status
    OUTPUT_VARIABLE git_branch
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
  if(branch_status EQUAL 0 AND git_branch MATCHES "^[A-Za-z0-9._/+-]+$")
    set(branch "${git_branch}")
  endif()
endif()
if(NOT DEFINED branch)
  set(branch "(HEAD detached at ${commit})")
endif()

set(text "#pragma once
// Generated at build time by software_version.cmake.
inline constexpr const char* kBuildVersion = \"${build_date}-${commit}\";
inline constexpr const char* kBuildBranch = \"${branch}\";
")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
