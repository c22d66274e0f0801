# find_package(Korvex): the imported target Korvex::korvex, libkorvex.so with
# its public header (#include <korvex/korvex.h>).
include(${CMAKE_CURRENT_LIST_DIR}/KorvexTargets.cmake)
