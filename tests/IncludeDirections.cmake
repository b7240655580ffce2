cmake_minimum_required(VERSION 3.25)

# Fails when a source file includes across a boundary that must never be
# crossed, so such an arrow is caught when it is written, not when it has grown
# roots. A file includes all that its headers include in turn: a header allowed
# in a folder must not bring along one the folder may not include.
#   - the logic (model, ai, notes, voice) never reaches the application or the
#     screens: no app/ or ui/ header and no Qt Widgets header;
#   - no screen reads the store itself: nothing in ui/ includes model/Store.h;
#   - no header above the model includes model/Store.h, so the store's
#     statements reach only the sources that use them: a header names the store
#     by a forward declaration and its changes by model/RecordKind.h;
#   - the application object never reaches the screens, and no screen knows the
#     application object: only the top (main.cpp and its wiring) joins them;
#   - the shared screen layer knows no screen, and the timeline and the composer
#     know nothing of each other;
#   - the settings screens and the other screens know nothing of each other: the
#     main window asks for a settings page through the navigation state.
#   - the link-preview helper's own library (notes/previewhelper) knows nothing
#     of the rest of the sources, and nothing of the store, the network or
#     process launching: a page that takes the helper over finds none of them.
#
# cmake -DSOURCE_DIR=<src> -DWIDGETS_DIR=<Qt Widgets include folder> -P IncludeDirections.cmake

if(NOT IS_DIRECTORY "${SOURCE_DIR}" OR NOT IS_DIRECTORY "${WIDGETS_DIR}")
  message(FATAL_ERROR "Give SOURCE_DIR (the sources) and WIDGETS_DIR (Qt Widgets' headers)")
endif()

# Every header Qt Widgets installs, by the name an include gives it.
file(GLOB widget_headers RELATIVE "${WIDGETS_DIR}" "${WIDGETS_DIR}/*")
if(NOT "QWidget" IN_LIST widget_headers)
  message(FATAL_ERROR "${WIDGETS_DIR} holds no Qt Widgets headers")
endif()

set(violations "")

# The includes a file names, as written, read once per file.
function(named_includes file out)
  get_property(read GLOBAL PROPERTY "named:${file}" SET)
  if(NOT read)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    set(names "")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"].*$" "\\1\\2" name "${line}")
      list(APPEND names "${name}")
    endforeach()
    set_property(GLOBAL PROPERTY "named:${file}" "${names}")
  endif()
  get_property(names GLOBAL PROPERTY "named:${file}")
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Every include a file reaches, its own and those of the source headers it pulls
# in, to any depth: a header allowed in a folder brings along all it includes.
# Each comes as "<name>|<the source headers it is reached through>", a source
# header by its path under the sources, anything else by the name written.
function(reached_includes file out)
  get_property(known GLOBAL PROPERTY "reached:${file}" SET)
  if(known)
    get_property(reached GLOBAL PROPERTY "reached:${file}")
    set(${out} "${reached}" PARENT_SCOPE)
    return()
  endif()
  set(reached "")
  get_filename_component(start "${file}" ABSOLUTE)
  set(seen "${start}")
  set(queue "${start}")
  # The chain each source header is reached through, by its path made a name.
  string(MAKE_C_IDENTIFIER "through_${start}" chain_of)
  set(${chain_of} "")
  while(queue)
    list(POP_FRONT queue current)
    string(MAKE_C_IDENTIFIER "through_${current}" chain_of)
    set(chain "${${chain_of}}")
    get_filename_component(folder "${current}" DIRECTORY)
    named_includes("${current}" names)
    foreach(named IN LISTS names)
      string(SUBSTRING "${named}" 0 1 form)
      string(SUBSTRING "${named}" 1 -1 name)
      # Resolved as the compiler does: a quoted name next to its includer first,
      # then under the sources, which are the project's include root.
      set(header "")
      if(form STREQUAL "\"" AND EXISTS "${folder}/${name}" AND NOT IS_DIRECTORY "${folder}/${name}")
        set(header "${folder}/${name}")
      elseif(EXISTS "${SOURCE_DIR}/${name}" AND NOT IS_DIRECTORY "${SOURCE_DIR}/${name}")
        set(header "${SOURCE_DIR}/${name}")
      endif()
      if(header)
        get_filename_component(header "${header}" ABSOLUTE)
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${header}")
        set(key "${header}")
      else()
        set(key "<${name}>")
      endif()
      if(key IN_LIST seen)
        continue()
      endif()
      list(APPEND seen "${key}")
      list(APPEND reached "${name}|${chain}")
      if(header)
        string(MAKE_C_IDENTIFIER "through_${header}" header_chain_of)
        if(chain)
          set(${header_chain_of} "${chain} -> ${name}")
        else()
          set(${header_chain_of} "${name}")
        endif()
        list(APPEND queue "${header}")
      endif()
    endforeach()
  endwhile()
  set_property(GLOBAL PROPERTY "reached:${file}" "${reached}")
  set(${out} "${reached}" PARENT_SCOPE)
endfunction()

# Checks every file under `folder`, with all it reaches through its own
# includes, against a regular expression that matches the path of a forbidden
# include.
# `folder` and `pattern` may be followed by the file kinds checked (default: *.h *.cpp).
function(forbid folder pattern reason)
  set(kinds ${ARGN})
  if(NOT kinds)
    set(kinds "*.h" "*.cpp")
  endif()
  list(TRANSFORM kinds PREPEND "${SOURCE_DIR}/${folder}/")
  file(GLOB_RECURSE sources ${kinds})
  foreach(source IN LISTS sources)
    reached_includes("${source}" reached)
    foreach(entry IN LISTS reached)
      string(REGEX REPLACE "^([^|]*)\\|(.*)$" "\\1" included "${entry}")
      string(REGEX REPLACE "^([^|]*)\\|(.*)$" "\\2" through "${entry}")
      if(included MATCHES "${pattern}")
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
        if(through)
          set(through " through ${through}")
        endif()
        list(APPEND violations "src/${shown} includes ${included}${through}: ${reason}")
      endif()
    endforeach()
  endforeach()
  set(violations "${violations}" PARENT_SCOPE)
endfunction()

# Qt Widgets' headers as one alternative: each name with its regex specials escaped.
set(widget_alternatives "")
foreach(header IN LISTS widget_headers)
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" header "${header}")
  list(APPEND widget_alternatives "${header}")
endforeach()
list(JOIN widget_alternatives "|" widget_alternatives)

foreach(logic IN ITEMS model ai notes voice)
  forbid(${logic} "^(ui|app)/" "the logic never reaches the application or the screens")
  forbid(${logic} "^QtWidgets/|^(${widget_alternatives})$" "the logic never uses Qt Widgets")
endforeach()
forbid(app "^ui/" "the application object never reaches the screens")
foreach(above IN ITEMS ai notes voice app)
  forbid(${above} "^model/Store\\.h$" "a header above the model forward-declares the store" "*.h")
endforeach()
forbid(ui "^model/Store\\.h$" "screens read the view models, never the store")
forbid(ui "^app/QuillovaneApp\\.h$" "screens get their view models handed in, never the application object")
forbid(ui/common "^ui/(timeline|composer|main|settings)/" "the shared screen layer knows no screen")
forbid(ui/timeline "^ui/(composer|main|settings)/" "the timeline knows nothing of the composer or the screens above it")
forbid(ui/composer "^ui/(timeline|main|settings)/" "the composer knows nothing of the timeline or the screens above it")
forbid(ui/main "^ui/settings/" "the main window knows nothing of the settings screens")
forbid(ui/settings "^ui/(timeline|composer|main)/" "the settings screens know nothing of the other screens")
forbid(notes/previewhelper "^(model|ai|voice|app|ui)/|^notes/[^/]+$"
       "the link-preview helper's library knows nothing of the rest of the application")
forbid(notes/previewhelper "^(QtNetwork/|QtSql/)|^(QNetwork[A-Za-z]*|QSql[A-Za-z]*|QTcp[A-Za-z]*|QUdpSocket|QHostInfo|QLocalSocket|QProcess|sqlite3\\.h)$"
       "the link-preview helper's library reaches no store, no network and starts no process")

if(violations)
  list(JOIN violations "\n  " shown)
  message(FATAL_ERROR "Includes across a boundary:\n  ${shown}")
endif()
list(LENGTH widget_headers count)
message(STATUS "No include crosses a boundary (${count} Qt Widgets headers known)")
