# Run by CPack on the staged files: Debian wants the program of a package in section games in
# /usr/games. The libraries stay in /usr/lib/qingyou, which $ORIGIN/../lib/qingyou still reaches.
set(stage ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
if(NOT EXISTS ${stage}/bin/qingyou)
  message(FATAL_ERROR "The staged package holds no ${stage}/bin/qingyou")
endif()
file(MAKE_DIRECTORY ${stage}/games)
file(RENAME ${stage}/bin/qingyou ${stage}/games/qingyou)
file(GLOB others ${stage}/bin/*)
if(NOT others)
  file(REMOVE_RECURSE ${stage}/bin)
endif()

# As Debian's own packages are stripped: no compiler comments or old-style notes in the binaries.
foreach(binary ${stage}/games/qingyou ${stage}/lib/qingyou/wininet.dll ${stage}/lib/qingyou/SkinH_EL.dll)
  execute_process(COMMAND ${CPACK_QINGYOU_STRIP} --remove-section=.comment --remove-section=.note ${binary}
    RESULT_VARIABLE stripped)
  if(NOT stripped EQUAL 0)
    message(FATAL_ERROR "Could not strip ${binary}")
  endif()
endforeach()
