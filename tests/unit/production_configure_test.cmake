# Configures the production deployment into a scratch folder, as the README's production command
# does, and checks that the blank values of config/deploy/production.json stop it with one message
# that names the file and every empty identity, storage and backend setting.
# Usage: cmake -DSOURCE_DIR=<repo> -P production_configure_test.cmake
if(DEFINED ENV{TMPDIR} AND IS_DIRECTORY "$ENV{TMPDIR}")
  set(tmp "$ENV{TMPDIR}")
else()
  set(tmp "/tmp")
endif()
string(RANDOM LENGTH 12 id)
set(scratch "${tmp}/corvanel-production-configure-${id}")
file(MAKE_DIRECTORY "${scratch}")

file(READ "${SOURCE_DIR}/config/deploy/production.json" deploy)
set(expected)
foreach(section identity storage backend)
  string(JSON object GET "${deploy}" ${section})
  string(JSON count LENGTH "${object}")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON key MEMBER "${object}" ${i})
    string(JSON value GET "${object}" "${key}")
    if(value STREQUAL "")
      list(APPEND expected "${section}.${key}")
    endif()
  endforeach()
endforeach()

execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${scratch}/build" -G Ninja
          -DCORVANEL_DEPLOYMENT=production -DCORVANEL_BUILD_TESTS=OFF
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
file(REMOVE_RECURSE "${scratch}")

if(NOT expected)
  message(FATAL_ERROR "config/deploy/production.json has no blank value left to test with")
endif()
if(rc EQUAL 0)
  message(FATAL_ERROR "configuring production with blank values succeeded:\n${out}")
endif()
string(REGEX REPLACE "[ \n]+" " " flat "${err}")
if(NOT flat MATCHES "config/deploy/production.json: these settings are empty")
  message(FATAL_ERROR "the failure does not name the file:\n${err}")
endif()
foreach(key ${expected})
  string(FIND "${flat}" "${key}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the failure does not name ${key}:\n${err}")
  endif()
endforeach()
list(LENGTH expected n)
message(STATUS "configuring production stopped naming all ${n} blank settings")
