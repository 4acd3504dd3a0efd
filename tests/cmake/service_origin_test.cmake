# The service origin check, case by case: cmake -P service_origin_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/service_origin.cmake)

include(${CMAKE_CURRENT_LIST_DIR}/service_origin_cases.cmake)

set(failures "")
foreach(origin IN LISTS usable)
  qv_service_origin_error("${origin}" error)
  if(error)
    string(APPEND failures "\n  refused a usable origin \"${origin}\": ${error}")
  endif()
endforeach()
foreach(origin IN LISTS refused read_otherwise)
  qv_service_origin_error("${origin}" error)
  if(NOT error)
    string(APPEND failures "\n  accepted \"${origin}\"")
  endif()
endforeach()

# A label of 63 characters is fine, one of 64 is not.
string(REPEAT "a" 63 longest_label)
qv_service_origin_error("https://${longest_label}.example" error)
if(error)
  string(APPEND failures "\n  refused a 63-character label: ${error}")
endif()
qv_service_origin_error("https://${longest_label}a.example" error)
if(NOT error)
  string(APPEND failures "\n  accepted a 64-character label")
endif()

if(failures)
  message(FATAL_ERROR "service origin check:${failures}")
endif()
message(STATUS "service origin check: every case as expected")
