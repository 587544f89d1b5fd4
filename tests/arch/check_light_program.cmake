# Fails when BINARY needs one of the shared libraries named in FORBIDDEN
# (name prefixes, e.g. "libsqlite3;libxlsxwriter"): kestrix-cli's everyday
# commands start with Qt Core alone, the rest run in helper programs.
#   cmake -DBINARY=path -DFORBIDDEN="lib1;lib2" -P check_light_program.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT EXISTS "${BINARY}")
  message(FATAL_ERROR "'${BINARY}' is not built")
endif()
find_program(READELF readelf REQUIRED)
execute_process(COMMAND "${READELF}" -d "${BINARY}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on '${BINARY}'")
endif()
set(offences "")
foreach(library IN LISTS FORBIDDEN)
  if(dynamic MATCHES "NEEDED[^\n]*\\[(${library}[^]]*)\\]")
    list(APPEND offences "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(offences)
  list(JOIN offences ", " text)
  message(FATAL_ERROR "${BINARY} starts with libraries it should leave to helpers: ${text}")
endif()
message(STATUS "${BINARY} needs none of: ${FORBIDDEN}")
