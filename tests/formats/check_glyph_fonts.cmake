# Renders the V10 glyph tables with TOOL from the fonts MONO and CJK into
# OUTPUT and compares them with the committed tables COMMITTED. From the fonts
# the committed tables name (by file fingerprint), the output must be the
# same byte for byte. From other fonts (a machine with newer font packages)
# the committed tables stay what they are, so only their declarations are
# compared and the difference is reported.
execute_process(COMMAND ${TOOL} ${MONO} ${CJK} ${OUTPUT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "make-glyph-fonts answered ${result}")
endif()
file(STRINGS ${OUTPUT} rendered_fonts REGEX "^// Fonts: ")
file(STRINGS ${COMMITTED} committed_fonts REGEX "^// Fonts: ")
if(rendered_fonts STREQUAL committed_fonts)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUTPUT} ${COMMITTED} RESULT_VARIABLE differ)
  if(differ)
    message(FATAL_ERROR "the committed glyph tables differ from what make-glyph-fonts renders from the same fonts "
                        "(${OUTPUT}); render them with the glyph-fonts target")
  endif()
  message(STATUS "the committed glyph tables are rendered from the installed fonts")
else()
  file(STRINGS ${OUTPUT} rendered_tables REGEX "^const BYTE ")
  file(STRINGS ${COMMITTED} committed_tables REGEX "^const BYTE ")
  if(NOT rendered_tables STREQUAL committed_tables)
    message(FATAL_ERROR "make-glyph-fonts writes tables (${rendered_tables}) other than the committed ones "
                        "(${committed_tables})")
  endif()
  message(STATUS "installed fonts (${rendered_fonts}) differ from those of the committed tables (${committed_fonts}); "
                 "the committed tables are kept")
endif()
