# The service origin setting: "https://", a host and an optional port, nothing
# else. The grant table's remote pattern, the update endpoint and every URL of
# the service are made from this one text, so pattern syntax ("*", ":*"), a
# path, a query, a fragment or user information would widen or bend all of
# them at once.

# qv_service_origin_error(<value> <out>): sets <out> to what is wrong with
# <value>, or to the empty text when it is a usable origin.
#
# The program reads the origin with its own URL parser, which writes a host in
# lower case, drops the default port and reads IPv4 parts in other bases; a
# value it would read otherwise is refused here. Whether an international name
# decodes only the parser can say: the build checks that
# (tools/check_service_origin.cpp).
function(qv_service_origin_error value out)
  set(label "[a-z0-9]([a-z0-9-]*[a-z0-9])?")
  set(error "")
  string(TOLOWER "${value}" lower)
  if(NOT lower MATCHES "^https://")
    set(error "it must start with \"https://\"")
  elseif(NOT value STREQUAL lower AND lower MATCHES "^https://${label}(\\.${label})*(:[0-9]+)?$")
    set(error "the program reads the host in lower case: give \"${lower}\"")
  elseif(NOT lower MATCHES "^https://${label}(\\.${label})*(:[0-9]+)?$")
    set(error "after \"https://\" only a host may follow (letters, digits, \"-\" and \".\"; an international name in its \"xn--\" form; or an IPv4 address), then an optional \":\" and port: no \"*\", path, query, fragment or user name")
  else()
    string(REGEX REPLACE "^https://" "" authority "${lower}")
    string(REGEX REPLACE ":[0-9]+$" "" host "${authority}")
    if(authority MATCHES ":([0-9]+)$")
      set(port "${CMAKE_MATCH_1}")
      string(LENGTH "${port}" port_digits)
      if(port MATCHES "^0" OR port_digits GREATER 5 OR port GREATER 65535)
        set(error "the port must be a number from 1 to 65535 without leading zeros")
      elseif(port EQUAL 443)
        set(error "443 is the default port of https, which the program leaves out: give no port")
      endif()
    endif()
    string(LENGTH "${host}" host_length)
    if(host_length GREATER 253)
      set(error "the host name is longer than 253 characters")
    endif()
    string(REPLACE "." ";" host_labels "${host}")
    foreach(host_label IN LISTS host_labels)
      string(LENGTH "${host_label}" label_length)
      if(label_length GREATER 63)
        set(error "a part of the host name is longer than 63 characters")
      endif()
    endforeach()
    # A host whose last part is a number reads as an IPv4 address, which must
    # then be four decimal numbers up to 255.
    list(GET host_labels -1 last_label)
    if(last_label MATCHES "^([0-9]+|0x[0-9a-f]*)$")
      if(NOT host MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
        set(error "a numeric host must be an IPv4 address of four numbers")
      else()
        foreach(part ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
          string(LENGTH "${part}" part_digits)
          if(part_digits GREATER 3 OR part GREATER 255)
            set(error "a numeric host must be an IPv4 address of four numbers up to 255")
          elseif(part MATCHES "^0[0-9]")
            # The parser reads a leading zero as octal: 010 is 8.
            set(error "a part of an IPv4 address must not start with 0 (the program reads it as octal)")
          endif()
        endforeach()
      endif()
    endif()
  endif()
  set(${out} "${error}" PARENT_SCOPE)
endfunction()

# qv_check_service_origin(<name> <value>): stops the configure step with a
# clear message when the setting <name> holds no usable origin.
function(qv_check_service_origin name value)
  qv_service_origin_error("${value}" error)
  if(error)
    message(FATAL_ERROR "${name} is \"${value}\", which is not a service origin: ${error}. "
                        "Give \"https://\" and the service's host, and a port only when it is not 443, "
                        "for example \"https://work.example.org\".")
  endif()
endfunction()
