# Script mode: cmake -DCHROMIUM=exe -DINPUT=page.html -DOUTPUT=out.pdf -DPROFILE=dir
#                    [-DVERSION=1.2.3] -P print_pdf.cmake
# Prints a local HTML page to PDF with headless Chromium, in a fresh profile that is removed after.
# With VERSION, every "@QUORVANE_VERSION@" of the page reads as that version: the page is copied
# beside the PDF with it filled in and a base address that keeps its stylesheet and pictures.
if(DEFINED VERSION)
  file(READ "${INPUT}" page)
  string(REPLACE "@QUORVANE_VERSION@" "${VERSION}" page "${page}")
  get_filename_component(input_dir "${INPUT}" DIRECTORY)
  string(REPLACE "<head>" "<head>\n<base href=\"file://${input_dir}/\">" page "${page}")
  set(INPUT "${OUTPUT}.html")
  file(WRITE "${INPUT}" "${page}")
endif()
file(REMOVE_RECURSE "${PROFILE}")
file(MAKE_DIRECTORY "${PROFILE}")
file(REMOVE "${OUTPUT}.tmp.pdf")
execute_process(
  COMMAND "${CHROMIUM}" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run
          --disable-background-networking --disable-component-update --disable-sync
          --allow-file-access-from-files --no-pdf-header-footer
          "--user-data-dir=${PROFILE}" "--print-to-pdf=${OUTPUT}.tmp.pdf" "file://${INPUT}"
  RESULT_VARIABLE result
  OUTPUT_QUIET ERROR_VARIABLE errors
  TIMEOUT 180)
file(REMOVE_RECURSE "${PROFILE}")
if(NOT result EQUAL 0 OR NOT EXISTS "${OUTPUT}.tmp.pdf")
  message(FATAL_ERROR "Chromium could not print ${INPUT} (${result}):\n${errors}")
endif()
file(RENAME "${OUTPUT}.tmp.pdf" "${OUTPUT}")
