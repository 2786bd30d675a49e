# The program's icon: drawn once as SVG, rendered to square PNGs once, at build time. The window's icon resources on
# each OS and the Debian package's menu icons all take these files.
#   QY_ICON_DRAWING          the drawing
#   QY_ICON_FOLDER/SIZE.png  each size in QY_ICON_SIZES, made by the target qy_icon_pngs
find_program(QY_RSVG_CONVERT rsvg-convert REQUIRED)
set(QY_ICON_DRAWING ${PROJECT_SOURCE_DIR}/data/icons/qingyou.svg)
set(QY_ICON_FOLDER ${PROJECT_BINARY_DIR}/icons)
set(QY_ICON_SIZES 16 24 32 48 64 128 256)

set(icon_pngs)
set(render_commands)
foreach(size IN LISTS QY_ICON_SIZES)
  list(APPEND icon_pngs ${QY_ICON_FOLDER}/${size}.png)
  list(APPEND render_commands
       COMMAND ${QY_RSVG_CONVERT} --width=${size} --height=${size} --output=${QY_ICON_FOLDER}/${size}.png
               ${QY_ICON_DRAWING})
endforeach()
add_custom_command(OUTPUT ${icon_pngs}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${QY_ICON_FOLDER}
  ${render_commands}
  DEPENDS ${QY_ICON_DRAWING}
  COMMENT "Rendering the program's icon"
  VERBATIM)
add_custom_target(qy_icon_pngs DEPENDS ${icon_pngs})
