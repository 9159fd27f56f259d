# Every backquoted path and qualified name in the project's documents names something that
# exists:
#   - a path: a span whose first word starts with a top folder of the project (`server/…`,
#     `scripts/run`, a program by its source's name); "*" and "<name>" in it stand for any
#     name, a trailing "/", "…", ":line" or "#anchor" is left out;
#   - a name: a span that starts with `Outer::name` (`Pavona::Startup::run`,
#     `Core::Task<T>`): some source of the project holds both the last name and the one before
#     it as words. Names of outside libraries (std::, boost::, Gtk::, ...) are left out.
#
#   cmake -DSOURCE_DIR=<root> [-DDOCS=<folder of .md files>] -P check_docs.cmake
# Each name that exists nowhere is printed on a line of its own with its document; the script
# fails when there is one.
cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_docs: SOURCE_DIR is required")
endif()
if(NOT DOCS)
  set(DOCS ${SOURCE_DIR}/docs)
endif()
set(top_folders ".ci|app|bench|bridge|cmake|docs|lib|scripts|server|tests")
set(source_folders server app bridge lib tests bench)
set(outside_namespaces std boost asio beast Gtk Gdk Glib Gio sigc Soup WebKit testing benchmark)

file(GLOB documents ${DOCS}/*.md)
if(NOT documents)
  message(FATAL_ERROR "check_docs: no .md file in ${DOCS}")
endif()

set(faults 0)
set(path_count 0)
set(names)        # "document|Outer::last" entries
set(words)
foreach(document IN LISTS documents)
  file(RELATIVE_PATH shown ${SOURCE_DIR} ${document})
  file(READ ${document} text)
  # Semicolons would split the spans' list; no path or name holds one.
  string(REPLACE ";" " " text "${text}")
  string(REGEX MATCHALL "`[^`\n]+`" spans "${text}")
  foreach(span IN LISTS spans)
    string(REGEX REPLACE "^`|`$" "" span "${span}")
    string(REGEX REPLACE "[ \t].*" "" first "${span}")
    if(first MATCHES "^(${top_folders})/")
      string(REGEX REPLACE "(#.*|:[0-9]+)$" "" path "${first}")
      string(REGEX REPLACE "(…|[/,.)])+$" "" path "${path}")
      string(REGEX REPLACE "<[^>]*>" "*" pattern "${path}")
      if(pattern MATCHES "[*?]")
        file(GLOB found LIST_DIRECTORIES true ${SOURCE_DIR}/${pattern})
      elseif(EXISTS ${SOURCE_DIR}/${path})
        set(found yes)
      else()
        # A program by the name of its source (`bench/pages/hot_load`).
        file(GLOB found ${SOURCE_DIR}/${path}.cpp)
      endif()
      math(EXPR path_count "${path_count} + 1")
      if(NOT found)
        message("${shown}: no such path: ${path}")
        math(EXPR faults "${faults} + 1")
      endif()
    elseif(span MATCHES "^(([A-Za-z_][A-Za-z0-9_]*::)+~?[A-Za-z_][A-Za-z0-9_]*)")
      set(name ${CMAKE_MATCH_1})
      string(REPLACE "::" ";" parts "${name}")
      list(GET parts 0 outermost)
      list(GET parts -1 last)
      list(GET parts -2 owner)
      if(NOT outermost IN_LIST outside_namespaces)
        list(APPEND names "${shown}|${name}")
        list(APPEND words ${last} ${owner})
      endif()
    endif()
  endforeach()
endforeach()

# One search over the sources for every word the names use: "file:word" lines, each once.
list(REMOVE_DUPLICATES words)
list(LENGTH names name_count)
if(names)
  list(JOIN words "|" alternatives)
  set(includes)
  foreach(suffix cpp hpp h cc mm)
    list(APPEND includes --include=*.${suffix})
  endforeach()
  execute_process(
    COMMAND grep -rowE ${includes} "(${alternatives})" ${source_folders}
    COMMAND sort -u
    WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE hits
    RESULTS_VARIABLE statuses)
  list(GET statuses 1 sort_status)
  if(NOT sort_status EQUAL 0)
    message(FATAL_ERROR "check_docs: the search over the sources failed (${statuses})")
  endif()
  set(hits "\n${hits}")
  foreach(entry IN LISTS names)
    string(REGEX REPLACE "\\|.*" "" shown "${entry}")
    string(REGEX REPLACE ".*\\|" "" name "${entry}")
    string(REPLACE "::" ";" parts "${name}")
    list(GET parts -1 last)
    list(GET parts -2 owner)
    string(REGEX MATCHALL "\n[^\n:]+:${last}\n" with_last "${hits}")
    set(found)
    foreach(line IN LISTS with_last)
      string(REGEX REPLACE "^\n|:[^:]*\n$" "" file "${line}")
      string(FIND "${hits}" "\n${file}:${owner}\n" at)
      if(NOT at EQUAL -1)
        set(found yes)
        break()
      endif()
    endforeach()
    if(NOT found)
      message("${shown}: no such name: ${name}")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endif()

if(faults GREATER 0)
  message(FATAL_ERROR "check_docs: ${faults} paths and names in ${DOCS} exist nowhere")
endif()
message("check_docs: ${path_count} paths and ${name_count} names in ${DOCS}, each found")
