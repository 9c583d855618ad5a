# quorvane_app_room(ROOM [USES what...] [LIBS target...]): the folder src/app/ROOM as the static
# library quorvane_app_ROOM.
#
# USES names what of src/app the room may include: another room as a whole ("settings"), or one
# header of it ("engine/call_actions.hpp") where that header is the room's way in for others. LIBS
# are the libraries outside src/app it builds on; quorvane_X stands for the folder src/X. The
# library links the rooms it uses and LIBS, and a build step reads every include of the room's
# files: one that goes anywhere else fails the build, naming the file and what the room may use.
function(quorvane_app_room room)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES;LIBS")
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}/${room}")
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  file(GLOB headers CONFIGURE_DEPENDS "${dir}/*.hpp")
  if(NOT sources)
    message(FATAL_ERROR "src/app/${room} holds no source file")
  endif()

  set(target quorvane_app_${room})
  add_library(${target} STATIC ${sources} ${headers})
  target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  set(used_rooms)
  foreach(use IN LISTS arg_USES)
    string(REGEX REPLACE "/.*" "" used "${use}")
    list(APPEND used_rooms quorvane_app_${used})
  endforeach()
  list(REMOVE_DUPLICATES used_rooms)
  target_link_libraries(${target} PUBLIC quorvane_options quorvane_json ${used_rooms} ${arg_LIBS})

  set(lib_folders)
  foreach(lib IN LISTS arg_LIBS)
    string(REGEX REPLACE "^quorvane_" "" folder "${lib}")
    list(APPEND lib_folders "${folder}")
  endforeach()
  set(ROOM "${room}")
  set(USES "${arg_USES}")
  set(FOLDERS "${lib_folders}")
  set(FILES ${sources} ${headers})
  set(rules "${CMAKE_CURRENT_BINARY_DIR}/room-includes/${room}.cmake")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/room-includes/${room}.checked")
  # Rewritten only when the rules or the list of files change.
  file(CONFIGURE OUTPUT "${rules}" @ONLY CONTENT [[
set(ROOM "@ROOM@")
set(USES "@USES@")
set(FOLDERS "@FOLDERS@")
set(FILES "@FILES@")
]])
  set(script "${PROJECT_SOURCE_DIR}/cmake/check_room_includes.cmake")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND "${CMAKE_COMMAND}" "-DRULES=${rules}" "-DSTAMP=${stamp}" -P "${script}"
    DEPENDS ${sources} ${headers} "${rules}" "${script}"
    COMMENT "Checking the includes of src/app/${room}"
    VERBATIM)
  target_sources(${target} PRIVATE "${stamp}")
endfunction()
