#pragma once

#include "engine/module_library.h"

#include <functional>
#include <future>
#include <memory>
#include <QString>
#include <QStringList>

class QGuiApplication;
class QQmlEngine;

namespace zestrel::services {
class ServiceRegistry;
}

namespace zestrel::engine {

class ViewController;

// What the host tells the engine about the bundle and the application.
struct EngineProperties {
    QString assetsPath;
    QString icuDataPath; // Qt brings its own Unicode data; kept for the host's sake
    QString modulePath;
    QStringList arguments;
};

// The QML engine the application module runs in, with its registered platform services.
// Runs once a view controller has taken it over.
class Engine {
public:
    // Runs in the application object of the host, or in one of its own where the host has none
    // to give (Windows). Throws EngineError when neither is possible.
    explicit Engine(EngineProperties properties);
    ~Engine();

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const EngineProperties& properties() const { return properties_; }
    QQmlEngine* qmlEngine() const { return qmlEngine_.get(); }
    services::ServiceRegistry* services() const { return services_; }
    ViewController* viewController() const { return viewController_; }

    // Registers one of the native plugins by its registrar name. Throws EngineError for an
    // unknown name, a second registration or an engine that does not run yet.
    void registerPlugin(const QString& name);

    // Runs once after the next frame of this engine's view.
    void setNextFrameCallback(std::function<void()> callback);

    // Starts what the services leave until the first frame is out (the network backend).
    void startDeferredServices();

    // The application module's entry, once its library is loaded. Throws EngineError when it
    // cannot be loaded. Once only.
    ModuleMain takeModuleMain();

    // Before the view goes. Where this engine made the application object and is the last engine
    // in it, the program ends here: the application says so (aboutToQuit) as exec() would, since
    // the host's own message loop runs instead of exec().
    void announceQuitIfLast();

private:
    friend class ViewController;

    // First, so that it goes last: everything below lives in it.
    std::shared_ptr<QGuiApplication> application_;
    EngineProperties properties_;
    // The system's fonts, read on a thread of their own at start.
    std::future<void> fontDatabase_;
    // Loads on a second thread while the QML engine and the view are set up.
    std::future<ModuleMain> moduleMain_;
    std::unique_ptr<QQmlEngine> qmlEngine_;
    services::ServiceRegistry* services_ = nullptr; // owned by the QML engine
    ViewController* viewController_ = nullptr;
    bool deferredServicesStarted_ = false;
};

} // namespace zestrel::engine
