#pragma once

#include <windows.h>

namespace zestrel::engine::windows {

// The effective DPI of `monitor` (the primary monitor for null), as the host scales its window
// by it before any engine runs; the system DPI where the monitor cannot tell, 96 where neither
// can. Plain Win32, so that the stand-in engine of the host tests answers with the same code.
unsigned dpiForMonitor(HMONITOR monitor);

} // namespace zestrel::engine::windows
