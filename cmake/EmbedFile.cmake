# quorvane_embed_file(TARGET INPUT FUNCTION): adds to TARGET a source generated at build time that
# defines `std::string_view quorvane::FUNCTION()` holding the bytes of INPUT, so that text files
# such as scripts stay plain files in the tree and are never edited as C++ strings.
function(quorvane_embed_file target input function)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${function}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DINPUT=${input}" "-DOUTPUT=${output}" "-DFUNCTION=${function}"
            -P "${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake"
    DEPENDS "${input}" "${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake"
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
