# Fails when code outside platform/, libraries/ and tools/ (tests, benchmarks and build-time data
# aside) includes the toolkit, the web view, curl, dlfcn, Win32 or the toolkit of an OS we may add: those reach the
# program through runtime/.
#   cmake -DSOURCE_DIR=<tree> -P check_includes.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
set(forbidden "^[ \t]*#[ \t]*(include|import)[ \t]*[<\"](gtk/|gdk/|glib|gio/|webkit|curl/|dlfcn\\.h|(windows|winuser|winbase|commctrl|objbase|ole2|oleidl|exdisp|shellapi|shlobj)\\.h|(WebKit|JavaScriptCore|Cocoa|AppKit|Foundation|CoreFoundation|Carbon|X11)/|wayland-)")

file(GLOB entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
set(found "")
foreach(entry IN LISTS entries)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${entry} OR entry MATCHES "^(platform|libraries|tools|tests|bench|data|\\..*)$"
     OR EXISTS ${SOURCE_DIR}/${entry}/CMakeCache.txt)
    continue()
  endif()
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${entry}/*.c ${SOURCE_DIR}/${entry}/*.cc ${SOURCE_DIR}/${entry}/*.cpp
       ${SOURCE_DIR}/${entry}/*.h ${SOURCE_DIR}/${entry}/*.hpp ${SOURCE_DIR}/${entry}/*.m ${SOURCE_DIR}/${entry}/*.mm
       ${SOURCE_DIR}/${entry}/*.in)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "${forbidden}")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
      string(APPEND found "  ${name}: ${line}\n")
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Only platform/, libraries/ and tools/ may include these; go through runtime/:\n${found}")
endif()
