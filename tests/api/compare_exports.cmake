# Fails unless the dynamic symbols that LIBRARY defines are exactly the names
# in LIST (one a line, as `nm -C` shows them; lines starting with # are
# comments). A listed name the linker's version script matched nothing with
# shows here as missing.
execute_process(COMMAND nm -D --defined-only --demangle --format=just-symbols ${LIBRARY}
                OUTPUT_VARIABLE nm_out RESULT_VARIABLE nm_rc)
if(NOT nm_rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
# One name a line; a C++ name holds spaces and commas but no semicolon.
string(REGEX MATCHALL "[^\n]+" exported "${nm_out}")
file(STRINGS ${LIST} expected REGEX "^[^#]")
# A constructor or destructor is defined twice under one name (complete and
# base object).
list(REMOVE_DUPLICATES exported)
list(SORT exported)
list(SORT expected)
set(extra ${exported})
list(REMOVE_ITEM extra ${expected})
set(missing ${expected})
list(REMOVE_ITEM missing ${exported})
if(extra OR missing)
  list(JOIN extra "\n  " extra)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "exported but not listed:\n  ${extra}\nlisted but not exported:\n  ${missing}")
endif()
list(LENGTH exported count)
get_filename_component(name ${LIBRARY} NAME)
message(STATUS "${name} exports the ${count} listed names")
