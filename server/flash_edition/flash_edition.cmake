# The demo game's Flash edition, compiled from its Haxe source with Debian's haxe into www/flash/ of the build folder,
# which the local server serves with --www (scripts/run.sh passes it).
find_program(QY_HAXE haxe REQUIRED)
set(QY_DEMO_WWW ${PROJECT_BINARY_DIR}/www CACHE INTERNAL "")
set(flash_edition ${QY_DEMO_WWW}/flash/130342.swf)
add_custom_command(OUTPUT ${flash_edition}
  COMMAND ${QY_HAXE} -cp ${CMAKE_CURRENT_LIST_DIR} -main Game -swf ${flash_edition} -swf-version 11
          -swf-header 936:576:30:0D1B2E
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/Game.hx
  COMMENT "Compiling the demo game's Flash edition"
  VERBATIM)
add_custom_target(qy_flash_edition ALL DEPENDS ${flash_edition})
