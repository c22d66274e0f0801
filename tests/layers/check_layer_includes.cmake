# Compiles a one-line source in WORK with the include directories INCLUDES
# (separated by |) of a layer or a program: including OWN must compile,
# including ABOVE (a higher layer's header, or one the program must not use)
# must fail for want of the file.
string(REPLACE "|" ";" includes "${INCLUDES}")
list(TRANSFORM includes PREPEND "-I")
file(MAKE_DIRECTORY ${WORK})

# compile(HEADER RESULT OUTPUT)
function(compile header result_var output_var)
  string(MAKE_C_IDENTIFIER ${header} name)
  file(WRITE ${WORK}/${name}.cpp "#include \"${header}\"\n")
  execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${includes} ${WORK}/${name}.cpp
                  RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

compile(${OWN} result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${OWN}, which it may include, does not compile with its include directories:\n${output}")
endif()
compile(${ABOVE} result output)
if(result EQUAL 0)
  message(FATAL_ERROR "${ABOVE}, which it must not include, compiles with its include directories")
endif()
# (GCC and Clang say so in their own words)
if(NOT output MATCHES "(${ABOVE}: No such file or directory|'${ABOVE}' file not found)")
  message(FATAL_ERROR "${ABOVE} failed to compile for another reason than its absence:\n${output}")
endif()
message(STATUS "${OWN} compiles; ${ABOVE} is not found")
