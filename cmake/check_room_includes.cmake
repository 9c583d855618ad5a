# Script mode: cmake -DRULES=room.cmake -DSTAMP=file -P check_room_includes.cmake
#
# RULES sets ROOM, USES, FOLDERS and FILES (see quorvane_app_room in AppRooms.cmake). Every quoted
# include of FILES must name a file of the room itself, of a room in USES, a header in USES, or
# a file of one of FOLDERS. Writes STAMP when all do.
cmake_minimum_required(VERSION 3.25)
include("${RULES}")

set(problems)
foreach(file IN LISTS FILES)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
    set(allowed FALSE)
    if(included MATCHES "^app/([^/]+)/(.+)$")
      set(other "${CMAKE_MATCH_1}")
      set(header "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
      if(other STREQUAL ROOM OR other IN_LIST USES OR header IN_LIST USES)
        set(allowed TRUE)
      endif()
    elseif(included MATCHES "^([^/]+)/")
      if(CMAKE_MATCH_1 IN_LIST FOLDERS)
        set(allowed TRUE)
      endif()
    endif()
    if(NOT allowed)
      file(RELATIVE_PATH shown "${CMAKE_CURRENT_LIST_DIR}/.." "${file}")
      list(APPEND problems "${shown}: #include \"${included}\"")
    endif()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " listed)
  string(REPLACE ";" ", " uses "${USES}")
  string(REPLACE ";" ", " folders "${FOLDERS}")
  message(FATAL_ERROR
    "src/app/${ROOM} includes what it may not use:\n  ${listed}\n"
    "It may include its own files, of src/app: ${uses}; and of src/: ${folders} "
    "(quorvane_app_room in src/app/CMakeLists.txt).")
endif()
file(TOUCH "${STAMP}")
