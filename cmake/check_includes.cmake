# Fails when a file includes what its layer may not reach.
#   cmake -DSOURCE_DIR=<tree> -P check_includes.cmake
# The toolkit, the web view, curl, dlfcn, Win32 and the toolkits of an OS we may add: only platform/, libraries/
# and tools/ (tests, benchmarks and build-time data aside) include these; the program reaches them through runtime/.
# The program's own folders, from the bottom: values/ and abi/ stand on nothing of ours; platform/ on abi/;
# runtime/ on those and the libraries' API headers; net/ and skin/ on runtime/; app/ on all of them and, of
# platform/, on ui.h alone; the libraries loaded by name on abi/ and their own folder.
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
set(toolkit "^[ \t]*#[ \t]*(include|import)[ \t]*[<\"](gtk/|gdk/|glib|gio/|webkit|curl/|dlfcn\\.h|(windows|winuser|winbase|commctrl|objbase|ole2|oleidl|exdisp|shellapi|shlobj)\\.h|(WebKit|JavaScriptCore|Cocoa|AppKit|Foundation|CoreFoundation|Carbon|X11)/|wayland-)")
set(found "")

function(sources_of folder out)
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.c ${SOURCE_DIR}/${folder}/*.cc ${SOURCE_DIR}/${folder}/*.cpp
       ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.hpp ${SOURCE_DIR}/${folder}/*.m ${SOURCE_DIR}/${folder}/*.mm
       ${SOURCE_DIR}/${folder}/*.in)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# Every line of the folder's files that matches `pattern` and not `allowed`, added to `found`.
function(refuse folder pattern allowed)
  sources_of(${folder} sources)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} lines REGEX "${pattern}")
    foreach(line IN LISTS lines)
      if(allowed AND line MATCHES "${allowed}")
        continue()
      endif()
      file(RELATIVE_PATH name ${SOURCE_DIR} ${source})
      string(APPEND found "  ${name}: ${line}\n")
    endforeach()
  endforeach()
  set(found "${found}" PARENT_SCOPE)
endfunction()

file(GLOB entries RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
foreach(entry IN LISTS entries)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${entry} OR entry MATCHES "^(platform|libraries|tools|tests|bench|data|\\..*)$"
     OR EXISTS ${SOURCE_DIR}/${entry}/CMakeCache.txt)
    continue()
  endif()
  refuse(${entry} "${toolkit}" "")
endforeach()
if(found)
  message(FATAL_ERROR "Only platform/, libraries/ and tools/ may include these; go through runtime/:\n${found}")
endif()

# folder, what of ours it may not include, and the one exception.
set(ours "^[ \t]*#[ \t]*(include|import)[ \t]*\"")
refuse(values "${ours}(abi|platform|runtime|net|skin|app|libraries)/" "")
refuse(abi "${ours}(values|platform|runtime|net|skin|app|libraries)/" "")
refuse(platform "${ours}(values|runtime|net|skin|app|libraries)/" "")
refuse(runtime "${ours}(net|skin|app)/" "")
refuse(net "${ours}(platform|skin|app)/" "")
refuse(skin "${ours}(platform|net|app)/" "")
refuse(app "${ours}platform/" "\"platform/ui\\.h\"")
refuse(libraries "${ours}(values|platform|runtime|net|skin|app)/" "")
if(found)
  message(FATAL_ERROR "These reach a layer that the folder may not (see cmake/check_includes.cmake):\n${found}")
endif()
