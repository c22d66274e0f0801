# Fails unless Universal Ctags (CTAGS), run over the interface's sources in
# ROOT with the options the tree carries (.ctags.d), tags every name in LIST:
# a first name as a function, a second name as the variable its alias line
# declares. A macro use that hides the definitions after it, or a macro that
# makes exported functions unseen, leaves names untagged.
file(GLOB sources RELATIVE ${ROOT} ${ROOT}/korvex/api/*.cpp)
execute_process(COMMAND ${CTAGS} --options=NONE --options=${ROOT}/.ctags.d -x ${sources}
                WORKING_DIRECTORY ${ROOT} OUTPUT_VARIABLE tags ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${CTAGS} failed:\n${errors}")
endif()
# One tag a line: name, kind, line, file, text. Only the leading name and
# kind are taken: the text may hold brackets and ';', which a CMake list
# would not keep whole.
string(REGEX MATCHALL "(^|\n)[A-Za-z0-9_]+ +(function|variable) " matches "${tags}")
set(tagged)
foreach(match IN LISTS matches)
  string(REGEX MATCH "[A-Za-z0-9_]+" name "${match}")
  list(APPEND tagged ${name})
endforeach()
file(STRINGS ${LIST} exported)
set(untagged ${exported})
list(REMOVE_ITEM untagged ${tagged})
if(untagged)
  list(JOIN untagged "\n  " untagged)
  message(FATAL_ERROR "exported but not tagged in korvex/api:\n  ${untagged}")
endif()
list(LENGTH exported count)
message(STATUS "ctags tags all ${count} exported names")
