# Writes OUTPUT: the header INPUT (a path under ROOT) with each header it
# includes from ROOT, recursively, written in place of its #include line, the
# first time only; system headers stay included. DEPFILE lists every header
# read. The result must be plain C records and functions: a C++ declaration
# of the engine's modules there fails the build.
cmake_minimum_required(VERSION 3.25)
set_property(GLOBAL PROPERTY public_header_read "")

# Appends to the variable named `out_var` the text of `path` with its
# includes written in place.
function(write_in_place path out_var)
  get_property(read GLOBAL PROPERTY public_header_read)
  if(path IN_LIST read)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY public_header_read ${path})
  if(NOT EXISTS ${ROOT}/${path})
    message(FATAL_ERROR "${path}: no such header under ${ROOT}")
  endif()
  file(READ ${ROOT}/${path} text)
  set(result "${${out_var}}")
  while(TRUE)
    string(REGEX MATCH "#include \"([^\"]+)\"[^\n]*\n" line "${text}")
    if(line STREQUAL "")
      break()
    endif()
    set(included ${CMAKE_MATCH_1})
    string(FIND "${text}" "${line}" at)
    string(LENGTH "${line}" length)
    string(SUBSTRING "${text}" 0 ${at} before)
    math(EXPR rest "${at} + ${length}")
    string(SUBSTRING "${text}" ${rest} -1 text)
    string(APPEND result "${before}")
    write_in_place(${included} result)
  endwhile()
  string(APPEND result "${text}")
  set(${out_var} "${result}" PARENT_SCOPE)
endfunction()

set(public "/* Generated from ${INPUT} and the headers it includes; do not edit. */\n")
write_in_place(${INPUT} public)
if(public MATCHES "\n(class|namespace|template) ")
  message(FATAL_ERROR "${INPUT} takes in C++ declarations of the engine's modules: include their record headers instead")
endif()
file(WRITE ${OUTPUT}.tmp "${public}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)

get_property(read GLOBAL PROPERTY public_header_read)
list(TRANSFORM read PREPEND "${ROOT}/")
list(JOIN read " " read)
file(WRITE ${DEPFILE} "${OUTPUT}: ${read}\n")
