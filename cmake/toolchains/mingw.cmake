# Cross-build for Windows with Debian's MinGW-w64, posix thread model (std::thread, std::mutex); included
# by the per-architecture files, which set CMAKE_SYSTEM_PROCESSOR and qy_triple.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${qy_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${qy_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${qy_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${qy_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The program needs no DLL beyond the system's.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
