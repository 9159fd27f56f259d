# The rule of the project's library graph (cmake/modules.cmake: one folder, one library):
#   - no cycle among the project's own libraries;
#   - the content model links no framework library, not even through another library;
#   - no page library reaches a room (a server_pages_<subject> other than the kit): the rooms
#     link the kit and stand side by side, and the kit links none of them;
#   - the page kit takes what it shows as data: it reaches, directly or through another library,
#     only the libraries of KIT_REACH and the project's small helpers (lib_*, nimbrel_*), so no
#     request, configuration, account or database;
#   - the application's models (every app_ library but the views, app_views*) link neither GTK
#     nor WebKitGTK, not even through another library: they run in tests without a display;
#   - given the source tree (SOURCE_DIR), the server's folders tell the layers: a folder holds
#     exactly one library (nimbrel_module) and no folder of another library, and a source of a
#     library's folder includes headers only of its own folder and of the folders of the
#     libraries it links, directly or through another library (so no folder includes a header
#     of a folder above it or beside it, and the includes between folders make no cycle);
#   - the server's folders stand in wings (WINGS, from the bottom up), and no file of server/ or
#     of tests/server/ includes a header of a wing above its own;
#   - the tests mirror the sources: every folder of tests/server with a CMakeLists.txt has the
#     folder of server/ at the same path.
#
#   cmake -DBUILD_DIR=<build folder> -DWORK_DIR=<scratch folder> [-DSOURCE_DIR=<root>]
#         -P check_module_graph.cmake
#     writes the build's graph with `cmake --graphviz` into WORK_DIR and checks it;
#   cmake -DDOT=<file.dot> [-DSOURCE_DIR=<root>] -P check_module_graph.cmake
#     checks a graph written before (the self-tests' hand-made ones).
# Each breach is printed on a line of its own with the path that makes it; the script fails
# when there is one, and when a library the rule names is missing from the graph (a renamed
# library would otherwise leave the rule checking nothing).
cmake_minimum_required(VERSION 3.25)

# The content model: the records and the subjects the server shows (videos, channels, comments,
# playlists, searches, accounts), reading them from the platform (extractors), keeping them
# (database), the background jobs over them and the JSON writers of them; and the libraries
# they stand on. None of them is about answering a request.
set(CONTENT_MODEL
  server_records server_videos server_channels server_comments server_playlists server_search
  server_extractors server_users server_users_transfer server_database server_jobs server_jsonify
  server_addresses server_config server_core server_errors server_http_client server_i18n server_net
  server_pg server_process server_statistics server_tables server_text server_web server_yaml
  server_yt_backend)
# The framework: the HTTP server framework, the media routes and the pages (the kit, the layout
# that binds it to a request and every room, server_pages_*).
set(FRAMEWORK_PATTERN "^(server_http|server_media|server_page_layout|server_pages_.+)$")
set(FRAMEWORK_REQUIRED server_http server_media server_pages_kit)
# What the page kit may reach: the records and the item types it shows, the texts, translations
# and addresses it writes them with, and what those stand on (the outside addresses under the
# texts; the loop's Asio under the core).
set(KIT_REACH server_addresses server_core server_extractors server_i18n server_records server_text server_web)
# The server's wings, folders of server/ from the bottom up: a file includes headers of its own
# wing and of the wings below it.
set(WINGS base platform content web pages routing startup)
# What only the application's views may link, by the names of their imported targets.
set(TOOLKIT_PATTERN "(gtk|webkit)")

if(NOT DOT)
  if(NOT BUILD_DIR OR NOT WORK_DIR)
    message(FATAL_ERROR "check_module_graph: give DOT, or BUILD_DIR and WORK_DIR")
  endif()
  # cmake writes a file for every target beside the graph: a folder of their own keeps them.
  file(REMOVE_RECURSE ${WORK_DIR})
  file(MAKE_DIRECTORY ${WORK_DIR})
  set(DOT ${WORK_DIR}/libraries.dot)
  execute_process(COMMAND ${CMAKE_COMMAND} --graphviz=${DOT} ${BUILD_DIR}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "check_module_graph: cmake --graphviz failed:\n${output}")
  endif()
endif()

# The graph: a node line `"node3" [ label = "server_core", shape = octagon ];`, an edge line
# `"node3" -> "node7" [ ... ]`. The project's own libraries are the libraries cmake knows the
# kind of whose names are no imported target (`A::B`) and no file.
file(STRINGS ${DOT} lines)
set(libraries)
foreach(line IN LISTS lines)
  if(line MATCHES "^ *\"(node[0-9]+)\" \\[ label = \"([^\"]+)\", shape = ([a-z]+)")
    set(node ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    set(any_name_of_${node} ${name})
    if(CMAKE_MATCH_3 MATCHES "^(octagon|doubleoctagon|tripleoctagon|pentagon|hexagon)$"
       AND NOT name MATCHES "::|/")
      set(name_of_${node} ${name})
      list(APPEND libraries ${name})
      set(deps_of_${name})
    endif()
  elseif(line MATCHES "^ *\"(node[0-9]+)\" -> \"(node[0-9]+)\"")
    set(from ${CMAKE_MATCH_1})
    set(to ${CMAKE_MATCH_2})
    if(DEFINED name_of_${from} AND DEFINED name_of_${to})
      list(APPEND deps_of_${name_of_${from}} ${name_of_${to}})
    elseif(DEFINED name_of_${from} AND DEFINED any_name_of_${to})
      list(APPEND outside_deps_of_${name_of_${from}} ${any_name_of_${to}})
    endif()
  endif()
endforeach()
list(SORT libraries)
foreach(name IN LISTS libraries)
  list(REMOVE_DUPLICATES deps_of_${name})
  list(SORT deps_of_${name})
endforeach()

set(breaches 0)
macro(breach text)
  message("${text}")
  math(EXPR breaches "${breaches} + 1")
endmacro()

foreach(name IN LISTS CONTENT_MODEL FRAMEWORK_REQUIRED)
  if(NOT name IN_LIST libraries)
    breach("missing from the graph: ${name}")
  endif()
endforeach()

# Cycles: a depth-first walk from every library in name order; an edge back to a library on
# the walk's path closes a cycle, printed from that library round to it again.
set(done)
foreach(start IN LISTS libraries)
  if(start IN_LIST done)
    continue()
  endif()
  set(path ${start})
  set(pending_${start} ${deps_of_${start}})
  while(path)
    list(GET path -1 current)
    if(NOT pending_${current})
      list(POP_BACK path)
      list(APPEND done ${current})
      continue()
    endif()
    list(POP_FRONT pending_${current} next)
    if(next IN_LIST done)
      continue()
    endif()
    list(FIND path ${next} at)
    if(at GREATER_EQUAL 0)
      list(SUBLIST path ${at} -1 cycle)
      list(APPEND cycle ${next})
      list(JOIN cycle " -> " shown)
      breach("cycle among libraries: ${shown}")
      continue()
    endif()
    list(APPEND path ${next})
    set(pending_${next} ${deps_of_${next}})
  endwhile()
endforeach()

# Reach: a breadth-first walk from `start` that stops at each library matching `pattern` but
# `allowed`, and reports the path to it after `what`.
macro(report_reach start pattern allowed what)
  set(seen ${start})
  set(queue ${start})
  while(queue)
    list(POP_FRONT queue current)
    foreach(next IN LISTS deps_of_${current})
      if(next IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${next})
      set(reached_from_${next} ${current})
      if(next MATCHES "${pattern}" AND NOT next STREQUAL "${allowed}")
        set(chain ${next})
        set(step ${current})
        while(NOT step STREQUAL "${start}")
          list(PREPEND chain ${step})
          set(step ${reached_from_${step}})
        endwhile()
        list(PREPEND chain ${start})
        list(JOIN chain " -> " shown)
        breach("${what}: ${shown}")
      else()
        list(APPEND queue ${next})
      endif()
    endforeach()
  endwhile()
endmacro()

foreach(start IN LISTS CONTENT_MODEL)
  if(start IN_LIST libraries)
    report_reach(${start} "${FRAMEWORK_PATTERN}" "" "content model reaches the framework")
  endif()
endforeach()
foreach(start IN LISTS libraries)
  if(start MATCHES "^server_pages_")
    report_reach(${start} "^server_pages_" server_pages_kit "a page library reaches a room")
  endif()
endforeach()

# The kit: every library outside KIT_REACH and the helpers is one it must not reach.
if(server_pages_kit IN_LIST libraries)
  set(beyond_kit)
  foreach(name IN LISTS libraries)
    if(NOT name IN_LIST KIT_REACH AND NOT name MATCHES "^(lib|nimbrel)_")
      list(APPEND beyond_kit ${name})
    endif()
  endforeach()
  list(JOIN beyond_kit "|" beyond_kit)
  report_reach(server_pages_kit "^(${beyond_kit})$" "" "the page kit reaches more than the data it shows")
endif()

foreach(start IN LISTS libraries)
  if(start MATCHES "^app_" AND NOT start MATCHES "^app_views")
    set(walked ${start})
    set(queue ${start})
    while(queue)
      list(POP_FRONT queue current)
      foreach(outside IN LISTS outside_deps_of_${current})
        string(TOLOWER "${outside}" lowered)
        if(lowered MATCHES "${TOOLKIT_PATTERN}")
          set(chain ${current} ${outside})
          set(step ${current})
          while(NOT step STREQUAL start)
            set(step ${came_from_${step}})
            list(PREPEND chain ${step})
          endwhile()
          list(JOIN chain " -> " shown)
          breach("an application model links a toolkit: ${shown}")
        endif()
      endforeach()
      foreach(next IN LISTS deps_of_${current})
        if(NOT next IN_LIST walked)
          list(APPEND walked ${next})
          list(APPEND queue ${next})
          set(came_from_${next} ${current})
        endif()
      endforeach()
    endwhile()
  endif()
endforeach()

# Folders: every CMakeLists.txt under SOURCE_DIR/server that makes libraries names its folder's
# one library; a source file belongs to the nearest folder above it that has a library.
if(SOURCE_DIR)
  get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
  file(GLOB_RECURSE lists RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/server/*/CMakeLists.txt)
  list(SORT lists)
  set(library_folders)
  foreach(list_file IN LISTS lists)
    get_filename_component(folder ${list_file} DIRECTORY)
    file(STRINGS ${SOURCE_DIR}/${list_file} made REGEX "^[ \t]*nimbrel_module\\(")
    set(names)
    foreach(line IN LISTS made)
      string(REGEX REPLACE "^[ \t]*nimbrel_module\\(([A-Za-z0-9_]+).*" "\\1" name "${line}")
      list(APPEND names ${name})
    endforeach()
    list(LENGTH names made_count)
    if(made_count GREATER 1)
      list(JOIN names ", " shown)
      breach("a folder holds more than one library: ${folder}: ${shown}")
    endif()
    if(made_count GREATER 0)
      list(GET names 0 library_of_${folder})
      list(APPEND library_folders ${folder})
    endif()
  endforeach()
  # The folder of a path: its nearest folder (itself included) that has a library, or none.
  macro(folder_of path result)
    set(${result})
    set(step "${path}")
    while(step MATCHES "/")
      if(DEFINED library_of_${step})
        set(${result} ${step})
        break()
      endif()
      get_filename_component(step "${step}" DIRECTORY)
    endwhile()
  endmacro()
  foreach(folder IN LISTS library_folders)
    get_filename_component(parent ${folder} DIRECTORY)
    folder_of(${parent} outer)
    if(outer)
      breach("a folder holds another library's folder: ${outer} (${library_of_${outer}}) -> ${folder} (${library_of_${folder}})")
    endif()
  endforeach()
  # What each library reaches through its links, itself included.
  foreach(folder IN LISTS library_folders)
    set(start ${library_of_${folder}})
    set(reach_of_${start} ${start})
    set(queue ${start})
    while(queue)
      list(POP_FRONT queue current)
      foreach(next IN LISTS deps_of_${current})
        if(NOT next IN_LIST reach_of_${start})
          list(APPEND reach_of_${start} ${next})
          list(APPEND queue ${next})
        endif()
      endforeach()
    endwhile()
  endforeach()
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/server/*.cpp ${SOURCE_DIR}/server/*.hpp)
  list(SORT sources)
  foreach(source IN LISTS sources)
    get_filename_component(source_dir ${source} DIRECTORY)
    folder_of(${source_dir} from)
    if(NOT from)
      continue()
    endif()
    set(from_library ${library_of_${from}})
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"server/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" header "${line}")
      get_filename_component(header_dir ${header} DIRECTORY)
      folder_of(${header_dir} to)
      if(NOT to OR to STREQUAL from)
        continue()
      endif()
      if(NOT library_of_${to} IN_LIST reach_of_${from_library})
        breach("a folder includes a header of a folder above or beside it: ${source} -> ${header} (${from_library} does not link ${library_of_${to}})")
      endif()
    endforeach()
  endforeach()
  # The wings: a file of a wing (server/<wing>/, server/main.cpp in the start-up's) or of its
  # tests (tests/server/<wing>/) includes headers of its own wing and of the wings below it,
  # never one above.
  file(GLOB_RECURSE wing_files RELATIVE ${SOURCE_DIR}
       ${SOURCE_DIR}/server/*.cpp ${SOURCE_DIR}/server/*.hpp ${SOURCE_DIR}/server/*.h
       ${SOURCE_DIR}/tests/server/*.cpp ${SOURCE_DIR}/tests/server/*.hpp ${SOURCE_DIR}/tests/server/*.h)
  list(SORT wing_files)
  foreach(source IN LISTS wing_files)
    if(source MATCHES "^(tests/)?server/([^/]+)/")
      set(wing ${CMAKE_MATCH_2})
    elseif(source MATCHES "^server/[^/]+$")
      set(wing startup)
    else()
      continue()
    endif()
    list(FIND WINGS ${wing} here)
    if(here LESS 0)
      continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"server/[^/\"]+/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"(server/([^/\"]+)/[^\"]*)\".*" "\\1;\\2" parts "${line}")
      list(GET parts 0 header)
      list(GET parts 1 header_wing)
      list(FIND WINGS ${header_wing} there)
      if(there GREATER here)
        breach("an include runs up a wing: ${source} (${wing}) -> ${header} (${header_wing})")
      endif()
    endforeach()
  endforeach()
  # The tests' mirror: a folder of tests/server with a CMakeLists.txt tests the folder of
  # server/ at the same path, which must be there.
  file(GLOB_RECURSE test_lists RELATIVE ${SOURCE_DIR}/tests ${SOURCE_DIR}/tests/server/*/CMakeLists.txt)
  list(SORT test_lists)
  foreach(list_file IN LISTS test_lists)
    get_filename_component(folder ${list_file} DIRECTORY)
    if(NOT IS_DIRECTORY ${SOURCE_DIR}/${folder})
      breach("a test folder names no source folder: tests/${folder} (no ${folder})")
    endif()
  endforeach()
  list(LENGTH library_folders folder_count)
  list(LENGTH test_lists test_folder_count)
  set(folders_checked " and the ${folder_count} library folders of ${SOURCE_DIR}/server (${test_folder_count} test folders)")
endif()

list(LENGTH libraries count)
if(breaches GREATER 0)
  message(FATAL_ERROR "check_module_graph: ${DOT}: breaches of the library rule: ${breaches}")
endif()
message("check_module_graph: the ${count} libraries of ${DOT}${folders_checked} keep the rule")
