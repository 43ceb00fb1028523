# Generates a family's configuration file the way the setup program does:
# the lines of its component files in order, then the INFO line that names
# the components.
#
#   cmake -DOUTPUT=<file> -DCOMPONENTS=<file;file;...> -DINFO=<words> -P make_knf.cmake
if(NOT DEFINED OUTPUT OR NOT DEFINED COMPONENTS OR NOT DEFINED INFO)
  message(FATAL_ERROR "make_knf.cmake needs OUTPUT, COMPONENTS and INFO")
endif()

set(text "")
foreach(component IN LISTS COMPONENTS)
  if(NOT EXISTS "${component}")
    message(FATAL_ERROR "component file ${component} is missing")
  endif()
  file(READ "${component}" lines)
  string(APPEND text "${lines}")
  # A component whose last line has no line end must not run into the next.
  if(NOT lines STREQUAL "" AND NOT lines MATCHES "\n$")
    string(APPEND text "\n")
  endif()
endforeach()
string(APPEND text "INFO = ${INFO}\n")

# Written beside the target and renamed over it, so that a failed run never
# leaves half a file.
file(WRITE "${OUTPUT}.tmp" "${text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
