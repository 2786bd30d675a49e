# Windows, i686.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(qy_triple i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
