# Warnings and sanitizers shared by every target of the project.
add_library(quorvane_options INTERFACE)
target_compile_options(quorvane_options INTERFACE -Wall -Wextra)
if(WIN32)
  # Unicode Win32 API everywhere; static runtime so the programs need no MinGW DLLs.
  target_compile_definitions(quorvane_options INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN
                                                        NOMINMAX _WIN32_WINNT=0x0A00)
  target_link_options(quorvane_options INTERFACE -static -static-libgcc -static-libstdc++)
endif()
if(QUORVANE_SANITIZE)
  target_compile_options(quorvane_options INTERFACE -fsanitize=address,undefined
                                                    -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(quorvane_options INTERFACE -fsanitize=address,undefined)
endif()

# Collects the sources of one folder into a static library. A file ending in _posix.cpp is built
# only natively, one ending in _windows.cpp only for Windows.
function(quorvane_folder_library name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "_posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "_windows\\.cpp$")
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}/src")
  endif()
  set(scope PUBLIC)
  if(NOT sources)
    set(scope INTERFACE)
  endif()
  target_link_libraries(${name} ${scope} quorvane_options quorvane_json ${ARGN})
endfunction()
