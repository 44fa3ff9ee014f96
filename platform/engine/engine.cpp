#include "engine/engine.h"

#include "engine/engine_error.h"
#include "engine/engine_platform.h"
#include "engine/view_controller.h"
#include "engine/zestrel_engine.h"
#include "services/connectivity.h"
#include "services/deep_links.h"
#include "services/service_registry.h"
#include "services/share.h"
#include "services/url_opener.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QQmlComponent>
#include <QQmlEngine>

namespace zestrel::engine {

namespace {

const QUrl warmupView(QStringLiteral("qrc:/zestrel/engine/Warmup.qml"));

QObject* createPlugin(const QString& name) {
    if (name == QLatin1String(ZESTREL_PLUGIN_DEEP_LINKS))
        return new services::DeepLinks;
    if (name == QLatin1String(ZESTREL_PLUGIN_CONNECTIVITY))
        return new services::Connectivity;
    if (name == QLatin1String(ZESTREL_PLUGIN_SHARE))
        return new services::Share;
    if (name == QLatin1String(ZESTREL_PLUGIN_URL_OPENER))
        return new services::UrlOpener;
    return nullptr;
}

} // namespace

Engine::Engine(EngineProperties properties)
    : application_(acquireApplication())
    , properties_(std::move(properties)) {
    // What the first frame needs and the module does not decide runs beside the module's
    // loading. The font thread starts first: a thread started while a library loads waits for it.
    fontDatabase_ = std::async(std::launch::async, [] { QFontDatabase::families(); });
    moduleMain_ = std::async(std::launch::async,
                             [path = properties_.modulePath] { return loadModule(path); });
    qmlEngine_ = std::make_unique<QQmlEngine>();
    // All import paths are set before anything loads in the background: the QML loader reads
    // the list without a lock. qrc:/qt/qml is where a module's own QML modules lie.
    qmlEngine_->addImportPath(QString::fromLatin1(moduleImportPath));
    if (!properties_.assetsPath.isEmpty())
        qmlEngine_->addImportPath(properties_.assetsPath);
    services_ = new services::ServiceRegistry(qmlEngine_.get());
    // Not needed once loaded: what it set up stays with the QML engine.
    auto* warmup = new QQmlComponent(qmlEngine_.get(), warmupView, QQmlComponent::Asynchronous,
                                     qmlEngine_.get());
    QObject::connect(warmup, &QQmlComponent::statusChanged, warmup, [warmup] {
        if (!warmup->isLoading())
            warmup->deleteLater();
    });
}

Engine::~Engine() = default;

ModuleMain Engine::takeModuleMain() {
    // get() blocks until the load ends, rethrows its error and leaves the future invalid, so a
    // second call stops here.
    if (!moduleMain_.valid())
        throw EngineError("the application module has been started already");
    return moduleMain_.get();
}

void Engine::registerPlugin(const QString& name) {
    if (!viewController_)
        throw EngineError(
            QStringLiteral("plugin %1 registered before the engine runs").arg(name).toStdString());
    QObject* plugin = createPlugin(name);
    if (!plugin)
        throw EngineError(QStringLiteral("there is no plugin %1").arg(name).toStdString());
    // A refused plugin has no owner yet, so it is deleted before the throw.
    if (!services_->add(name, plugin)) {
        delete plugin;
        throw EngineError(
            QStringLiteral("plugin %1 is registered already").arg(name).toStdString());
    }
    // A connectivity plugin registered after the first visible frame has missed the start, so it
    // is made up for here.
    if (deferredServicesStarted_)
        startDeferredServices();
}

void Engine::setNextFrameCallback(std::function<void()> callback) {
    if (!viewController_)
        throw EngineError("a frame callback needs a running engine");
    viewController_->setNextFrameCallback(std::move(callback));
}

void Engine::startDeferredServices() {
    // Set even when no connectivity service is found, so that registerPlugin can start one that
    // comes later.
    deferredServicesStarted_ = true;
    if (auto* connectivity = qobject_cast<services::Connectivity*>(
            services_->service(QStringLiteral(ZESTREL_PLUGIN_CONNECTIVITY))))
        connectivity->start();
}

void Engine::announceQuitIfLast() {
    // The pointer is empty where the host owns the application, and a count of 2 means another
    // holder remains; neither announces anything. The direct call runs the connected slots before
    // the view is torn down.
    if (application_ && application_.use_count() == 1)
        QMetaMethod::fromSignal(&QCoreApplication::aboutToQuit)
            .invoke(application_.get(), Qt::DirectConnection);
}

} // namespace zestrel::engine
