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
if(QUORVANE_FUZZ)
  if(QUORVANE_SANITIZE OR QUORVANE_TSAN OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUORVANE_FUZZ needs clang and no other sanitizer option")
  endif()
  # Every library is instrumented for coverage; the fuzz programs add libFuzzer's main.
  # libstdc++ 12 offers <expected> only when __cpp_concepts says 202002L, which clang 16
  # implements (conditionally trivial members) but does not yet announce.
  target_compile_options(quorvane_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                    -fno-omit-frame-pointer -fno-sanitize-recover=all
                                                    -Wno-builtin-macro-redefined -Wno-macro-redefined
                                                    -D__cpp_concepts=202002L
                                                    -fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/coverage-ignore.txt)
  target_link_options(quorvane_options INTERFACE -fsanitize=address,undefined)
endif()
if(QUORVANE_TSAN)
  if(QUORVANE_SANITIZE)
    message(FATAL_ERROR "QUORVANE_TSAN and QUORVANE_SANITIZE cannot be combined")
  endif()
  target_compile_options(quorvane_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(quorvane_options INTERFACE -fsanitize=thread)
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
