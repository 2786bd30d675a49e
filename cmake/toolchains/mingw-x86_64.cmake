# Windows, x86_64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(qy_triple x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
