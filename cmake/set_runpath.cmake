# cmake -DFILE=<elf> -DRUNPATH=<path list> -P set_runpath.cmake: replaces the file's runpath in place. Where
# the new one is shorter, the bytes freed stay zero, room for a longer one later.
if(NOT FILE OR NOT DEFINED RUNPATH)
  message(FATAL_ERROR "usage: cmake -DFILE=<elf> -DRUNPATH=<path list> -P set_runpath.cmake")
endif()
file(RPATH_SET FILE "${FILE}" NEW_RPATH "${RUNPATH}")
