#pragma once

#include <memory>

class QGuiApplication;

namespace zestrel::engine {

class Engine;
class ViewController;

// What the desktop platforms do differently. On Linux the host is a Qt program: it owns the
// application object and shows the view as its top-level window. On Windows the host is plain
// Win32: the engine brings its own application object and hands the host a child window.

// The application object the engines run in, kept alive by them where the engine made it (empty
// where the host owns it). Throws EngineError when the host should have made one and did not.
std::shared_ptr<QGuiApplication> acquireApplication();

// Takes over `engine` and starts it in a view of the size the host gives (logical pixels on
// Linux, physical ones on Windows). Throws EngineError when the view cannot be made.
std::unique_ptr<ViewController> createViewController(std::unique_ptr<Engine> engine, int width,
                                                     int height);

} // namespace zestrel::engine
