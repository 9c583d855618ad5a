# nlohmann/json is header-only. It is copied into the build tree so that the cross build sees this
# one folder and no other Linux system header.
set(QUORVANE_JSON_SOURCE "/usr/include/nlohmann" CACHE PATH "Folder holding nlohmann/json.hpp")
if(NOT EXISTS "${QUORVANE_JSON_SOURCE}/json.hpp")
  message(FATAL_ERROR "nlohmann/json not found at ${QUORVANE_JSON_SOURCE}; run scripts/deps")
endif()
file(COPY "${QUORVANE_JSON_SOURCE}/" DESTINATION "${CMAKE_BINARY_DIR}/third_party/include/nlohmann")
add_library(quorvane_json INTERFACE)
target_include_directories(quorvane_json SYSTEM INTERFACE "${CMAKE_BINARY_DIR}/third_party/include")

# GoogleTest: Debian's sources for both the native and the cross build, so both test the same way.
set(QUORVANE_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory("${QUORVANE_GTEST_SOURCE}" "${CMAKE_BINARY_DIR}/third_party/googletest" EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)
