cmake_minimum_required(VERSION 3.25)

# Fails when a source file includes across a boundary that must never be
# crossed, so such an arrow is caught when it is written, not when it has grown
# roots:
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

# Checks every file under `folder` against a regular expression that matches the
# path of a forbidden include.
# `folder` and `pattern` may be followed by the file kinds checked (default: *.h *.cpp).
function(forbid folder pattern reason)
  set(kinds ${ARGN})
  if(NOT kinds)
    set(kinds "*.h" "*.cpp")
  endif()
  list(TRANSFORM kinds PREPEND "${SOURCE_DIR}/${folder}/")
  file(GLOB_RECURSE sources ${kinds})
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" included "${line}")
      if(included MATCHES "${pattern}")
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
        list(APPEND violations "src/${shown} includes ${included}: ${reason}")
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

if(violations)
  list(JOIN violations "\n  " shown)
  message(FATAL_ERROR "Includes across a boundary:\n  ${shown}")
endif()
list(LENGTH widget_headers count)
message(STATUS "No include crosses a boundary (${count} Qt Widgets headers known)")
