# The service origin check, case by case: cmake -P service_origin_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/service_origin.cmake)

set(usable
  "https://quorvanta.example"
  "https://work.example.org"
  "https://localhost:47443"
  "https://Work.Example.ORG"
  "https://xn--bcher-kva.example"
  "https://127.0.0.1:8443"
  "https://a-b.c-d.example:443"
  "https://svc.example:65535")
set(refused
  "http://quorvanta.example"            # not https
  "quorvanta.example"                   # no scheme
  "https://"                            # no host
  "https://*.example"                   # pattern syntax in the host
  "https://quorvanta.example:*"         # pattern syntax for the port
  "https://quorvanta.example:"          # an empty port
  "https://quorvanta.example/"          # a path, even "/"
  "https://quorvanta.example/app"
  "https://quorvanta.example?x=1"
  "https://quorvanta.example#top"
  "https://user@quorvanta.example"
  "https://user:pw@quorvanta.example"
  "https://quorvanta.example:0"
  "https://quorvanta.example:08443"
  "https://quorvanta.example:65536"
  "https://quorvanta.example:123456"
  "https://-bad.example"
  "https://bad-.example"
  "https://bad..example"
  "https://quorvanta.example."
  "https://exa mple.com"
  "https://bücher.example"              # an international name, not in its xn-- form
  "https://[::1]:8443"
  "https://999.0.0.1"
  "https://1.2.3"
  "https://example.42"
  "https://quorvanta.example:443 "
  "https://{a,b}.example"
  "https://(a|b).example"
  " https://quorvanta.example")

set(failures "")
foreach(origin IN LISTS usable)
  qv_service_origin_error("${origin}" error)
  if(error)
    string(APPEND failures "\n  refused a usable origin \"${origin}\": ${error}")
  endif()
endforeach()
foreach(origin IN LISTS refused)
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
