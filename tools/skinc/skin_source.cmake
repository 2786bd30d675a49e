# The skin source compiler as a library, for every build that compiles skins from their sources; skin_format
# must exist already. Included by tools/ and by the smaller Windows projects that add only the engine.
if(NOT TARGET skin_source)
  add_library(skin_source STATIC ${CMAKE_CURRENT_LIST_DIR}/skin_source.cpp)
  target_link_libraries(skin_source PUBLIC skin_format)
endif()
