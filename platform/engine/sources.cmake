# The engine's sources by platform; the Windows compile check in tests/engine reads them too.
set(ZESTREL_ENGINE_SOURCES
  c_api.cpp
  engine.cpp engine.h
  engine_error.h
  handles.h
  module_context.h
  module_library.cpp module_library.h
  engine_platform.h
  view_controller.cpp view_controller.h
  zestrel_engine.h)
set(ZESTREL_ENGINE_LINUX_SOURCES linux/platform_linux.cpp)
# Plain Win32, shared with the stand-in engine of the Wine tests.
set(ZESTREL_ENGINE_WIN32_SOURCES
  windows/child_window.cpp windows/child_window.h
  windows/monitor_dpi.cpp windows/monitor_dpi.h)
set(ZESTREL_ENGINE_WINDOWS_SOURCES
  ${ZESTREL_ENGINE_WIN32_SOURCES}
  windows/embedded_view.cpp windows/embedded_view.h
  windows/platform_windows.cpp)
foreach(_list ZESTREL_ENGINE_SOURCES ZESTREL_ENGINE_LINUX_SOURCES ZESTREL_ENGINE_WIN32_SOURCES
              ZESTREL_ENGINE_WINDOWS_SOURCES)
  list(TRANSFORM ${_list} PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
endforeach()
