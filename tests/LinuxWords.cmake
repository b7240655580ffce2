cmake_minimum_required(VERSION 3.25)

# Fails when a text of the application names something the way another desktop
# does: its types and products (a status-bar controller, a model container, the
# Dock, Finder, the Keychain), its settings, its keys and their symbols. Every
# string literal is a text someone may read: in a window, in the console, or
# in the log, which shows the console's lines. Each gets the name this desktop
# gives it (the tray, the panel, the file manager, the keyring, Super). A name
# run into an identifier ("hideDockIcon", "rightCommand") is a stored key, kept
# as it is, and not a word of the text.
#
# cmake -DROOT=<project> -DFOLDERS=src [-DEXCLUDE=<folders>] -P LinuxWords.cmake

include("${CMAKE_CURRENT_LIST_DIR}/SourceChecks.cmake")
get_filename_component(ROOT "${ROOT}" ABSOLUTE)
checked_sources(sources)

set(words "StatusBarController|StatusBar|[Ss]tatus bar|ModelContainer|SwiftData|NSApp[A-Za-z]*|NSStatus[A-Za-z]*|Cocoa|AppKit")
string(APPEND words "|UserDefaults|CloudKit|iCloud|Finder|Dock|macOS|OS X|Mac|iOS|Keychain|Carbon|Application Support")
string(APPEND words "|System Settings|System Preferences|[Mm]enu bar|Command|Option key|\\\\u2318|\\\\u2325|\\\\u2303")
string(APPEND words "|⌘|⌥|⌃")
# One string literal holding one of the words as a word of its own.
set(edge "[^A-Za-z0-9_\"\n]")
set(literal "\"([^\"\n]*${edge})?(${words})(${edge}[^\"\n]*)?\"")
set(found "")
foreach(source IN LISTS sources)
  matching_lines("${source}" "${literal}" found)
endforeach()

report_lines("${found}"
  "Texts that name things as another desktop does; give them this desktop's names"
  "No text names things as another desktop does")
