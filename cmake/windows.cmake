# The Windows build: MinGW-w64 from one of cmake/toolchains/, the system's DLLs only.

# Texts go to the wide functions; nothing picks the ANSI ones by accident.
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The stack check around calls bound by name reads ESP against a frame that EBP holds.
  add_compile_options(-fno-omit-frame-pointer)
endif()
# No link time in the images: the same sources give the same bytes, and so does the download made of them.
add_link_options(LINKER:--no-insert-timestamp)

# The skin compiler runs on the build machine: a native build of it beside the cross build.
if(CMAKE_CROSSCOMPILING)
  include(ExternalProject)
  set(qy_host_tools ${CMAKE_BINARY_DIR}/host_tools)
  ExternalProject_Add(host_tools
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/cmake/host_tools
    BINARY_DIR ${qy_host_tools}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DQY_SOURCE_ROOT=${PROJECT_SOURCE_DIR}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON
    BUILD_BYPRODUCTS ${qy_host_tools}/skinc)
  add_executable(skinc IMPORTED GLOBAL)
  set_target_properties(skinc PROPERTIES IMPORTED_LOCATION ${qy_host_tools}/skinc)
  add_dependencies(skinc host_tools)
endif()

# Joins the rendered icon sizes into the program's icon resource.
find_program(QY_ICOTOOL icotool REQUIRED)

# The release's download, qingyou-3.6-windows-x86.zip in the build folder: the 32-bit program and its read-me.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(QY_DOWNLOAD ${CMAKE_BINARY_DIR}/qingyou-${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}-windows-x86.zip)
  # Made on every build, as it takes the last commit's time; a zip with the same bytes is left as it is.
  add_custom_target(windows_download ALL
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/windows/make_zip.py ${QY_DOWNLOAD} ${PROJECT_SOURCE_DIR}
            $<TARGET_FILE:qingyou> ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt
    BYPRODUCTS ${QY_DOWNLOAD}
    VERBATIM)
  add_dependencies(windows_download qingyou)
endif()
