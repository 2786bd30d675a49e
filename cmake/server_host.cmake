# A server of the build is a host name or IPv4 address with an optional :port, optionally behind https://.
# Anything else (an IPv6 address, http://, a path) would be split wrongly at run time and never reached, so
# it stops the configuration here. Run alone with -DSERVER_NAME=... -DSERVER_HOST=... -P to check one value.
function(qy_check_server_host name value)
  string(REGEX REPLACE "^[Hh][Tt][Tt][Pp][Ss]://" "" authority "${value}")
  set(fault "")
  if(authority MATCHES "^\\[")
    set(fault "an IPv6 address cannot be used; give a host name that resolves to it")
  elseif(authority MATCHES "^[A-Za-z][A-Za-z0-9+.-]*://")
    set(fault "only https:// may come before the host; a bare host is asked over plain http")
  elseif(NOT authority MATCHES "^[A-Za-z0-9._-]+(:[0-9]+)?$")
    set(fault "expected a host with an optional :port, and nothing after it")
  else()
    string(REGEX MATCH "[0-9]+$" port "${authority}")
    if(authority MATCHES ":" AND (port LESS 1 OR port GREATER 65535 OR port MATCHES "^[0-9]{6,}$"))
      set(fault "the port must be from 1 to 65535")
    endif()
  endif()
  if(fault)
    message(FATAL_ERROR "${name} \"${value}\": ${fault} (for example updates.example.net:8080 or "
                        "https://updates.example.net)")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED SERVER_NAME)
  qy_check_server_host("${SERVER_NAME}" "${SERVER_HOST}")
endif()
