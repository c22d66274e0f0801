# find_package(Korvex): the imported targets Korvex::korvex, libkorvex.so with
# its public header (#include <korvex/korvex.h>), and Korvex::platform, the
# platform library under it with its public headers (#include
# "platform/gdi/gdi.h"), for programs that draw on the device contexts the
# library hands them.
include(${CMAKE_CURRENT_LIST_DIR}/KorvexTargets.cmake)
