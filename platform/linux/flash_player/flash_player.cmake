# The Flash player emulator the game view injects into pages: the files it needs, found by pattern in the
# package that `npm ci` (scripts/install-deps.sh) fetched, copied to share/qingyou/flash_player/ beside bin/,
# where the program looks for them, in the build tree and installed alike.
set(flash_player_source ${CMAKE_CURRENT_LIST_DIR})
set(flash_player_package ${flash_player_source}/node_modules/@ruffle-rs/ruffle)
set(QY_FLASH_PLAYER_DIR ${PROJECT_BINARY_DIR}/share/qingyou/flash_player CACHE INTERNAL "")
# A new pinned version re-runs the search for its files.
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${flash_player_source}/package-lock.json ${flash_player_package}/package.json)

# The loader, its two core chunks and the two WebAssembly builds (one with the engine's extensions, one without:
# which one a page takes depends on the machine's WebKit and processor); no source maps.
file(GLOB flash_player_loader ${flash_player_package}/ruffle.js)
file(GLOB flash_player_chunks ${flash_player_package}/core.ruffle.*.js)
file(GLOB flash_player_modules ${flash_player_package}/*.wasm)
file(GLOB flash_player_licences ${flash_player_package}/LICENSE_MIT ${flash_player_package}/LICENSE_APACHE)
list(LENGTH flash_player_loader loaders)
list(LENGTH flash_player_chunks chunks)
list(LENGTH flash_player_modules modules)
list(LENGTH flash_player_licences licences)
if(NOT loaders EQUAL 1 OR NOT chunks EQUAL 2 OR NOT modules EQUAL 2 OR NOT licences EQUAL 2)
  message(FATAL_ERROR "The Flash player's files are missing or not as expected in ${flash_player_package} "
                      "(${loaders} loader, ${chunks} core chunks, ${modules} .wasm, ${licences} licences): "
                      "run bash scripts/install-deps.sh, which fetches them with npm ci")
endif()

set(flash_player_files ${flash_player_loader} ${flash_player_chunks} ${flash_player_modules})
set(flash_player_script ${flash_player_source}/watcher.js)
set(flash_player_outputs)
foreach(file IN LISTS flash_player_files flash_player_licences flash_player_script)
  get_filename_component(name ${file} NAME)
  list(APPEND flash_player_outputs ${QY_FLASH_PLAYER_DIR}/${name})
endforeach()
add_custom_command(OUTPUT ${flash_player_outputs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QY_FLASH_PLAYER_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${flash_player_files} ${flash_player_licences} ${flash_player_script}
          ${QY_FLASH_PLAYER_DIR}
  DEPENDS ${flash_player_files} ${flash_player_licences} ${flash_player_script}
  COMMENT "Copying the Flash player"
  VERBATIM)
add_custom_target(qy_flash_player ALL DEPENDS ${flash_player_outputs})

# The names the program's scheme serves, and nothing else.
set(QY_FLASH_PLAYER_NAMES)
foreach(file IN LISTS flash_player_files)
  get_filename_component(name ${file} NAME)
  string(APPEND QY_FLASH_PLAYER_NAMES "    \"${name}\",\n")
endforeach()
get_filename_component(QY_FLASH_PLAYER_LOADER ${flash_player_loader} NAME)
configure_file(${flash_player_source}/flash_player_files.h.in ${PROJECT_BINARY_DIR}/generated/flash_player_files.h @ONLY)

# The licences go into the package's copyright file, not beside the player.
install(FILES ${flash_player_files} ${flash_player_script} DESTINATION ${CMAKE_INSTALL_DATADIR}/qingyou/flash_player)
