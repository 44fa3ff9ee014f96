# Fails unless the objects define every function that zestrel_engine.h declares.
# cmake -DNM=... -DHEADER=... -DOBJECTS=a.obj|b.obj -P check_exports.cmake
file(READ ${HEADER} header)
string(REGEX MATCHALL "zestrel_[a-z_]+\\(" declared "${header}")
list(TRANSFORM declared REPLACE "\\($" "")
list(REMOVE_DUPLICATES declared)

string(REPLACE "|" ";" objects "${OBJECTS}")
execute_process(COMMAND ${NM} --defined-only --extern-only ${objects}
  OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
set(missing "")
foreach(name IN LISTS declared)
  if(NOT symbols MATCHES " T ${name}\n")
    list(APPEND missing ${name})
  endif()
endforeach()
list(LENGTH declared count)
if(missing)
  message(FATAL_ERROR "the Windows engine does not define: ${missing}")
endif()
message(STATUS "the Windows engine defines all ${count} functions of the interface")
