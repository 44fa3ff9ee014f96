# Cross build for 64-bit Windows with Debian's mingw-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZESTREL_MINGW_PREFIX x86_64-w64-mingw32)
# The thread model: Debian's default (win32) unless ZESTREL_MINGW_THREADS says otherwise; posix,
# as in the MinGW that Qt for Windows comes with, has std::thread and std::future.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZESTREL_MINGW_THREADS)
if(ZESTREL_MINGW_THREADS)
  set(_zestrel_mingw_suffix -${ZESTREL_MINGW_THREADS})
else()
  set(_zestrel_mingw_suffix "")
endif()
set(CMAKE_C_COMPILER ${ZESTREL_MINGW_PREFIX}-gcc${_zestrel_mingw_suffix})
set(CMAKE_CXX_COMPILER ${ZESTREL_MINGW_PREFIX}-g++${_zestrel_mingw_suffix})
set(CMAKE_RC_COMPILER ${ZESTREL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZESTREL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
