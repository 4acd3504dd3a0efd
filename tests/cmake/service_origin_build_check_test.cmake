# The build's check of the service origin with the program's own parser, case
# by case: cmake -DCHECK=<qv_check_service_origin> -P service_origin_build_check_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/service_origin_cases.cmake)

set(failures "")
foreach(origin IN LISTS usable)
  execute_process(COMMAND ${CHECK} QV_SERVICE_ORIGIN "${origin}" RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    string(APPEND failures "\n  refused a usable origin \"${origin}\": ${error}")
  endif()
endforeach()
foreach(origin IN LISTS read_otherwise refused_by_the_parser)
  execute_process(COMMAND ${CHECK} QV_SERVICE_ORIGIN "${origin}" RESULT_VARIABLE result ERROR_VARIABLE error)
  if(NOT result EQUAL 1 OR NOT error MATCHES "^QV_SERVICE_ORIGIN is \"")
    string(APPEND failures "\n  took \"${origin}\" (${result}: ${error})")
  endif()
endforeach()

# The first value that fails is named, whichever pair it is.
execute_process(COMMAND ${CHECK} QV_SERVICE_ORIGIN "https://quorvanta.example" QV_DEFAULT_SERVICE_ORIGIN "https://010.0.0.1"
                RESULT_VARIABLE result ERROR_VARIABLE error)
if(NOT result EQUAL 1 OR NOT error MATCHES "^QV_DEFAULT_SERVICE_ORIGIN is \"https://010.0.0.1\", which is not a service origin: the program reads it as \"https://8.0.0.1/\"")
  string(APPEND failures "\n  the default origin: ${result}: ${error}")
endif()

if(failures)
  message(FATAL_ERROR "service origin build check:${failures}")
endif()
message(STATUS "service origin build check: every case as expected")
