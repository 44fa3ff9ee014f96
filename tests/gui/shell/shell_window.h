#pragma once

#include "core/supabase_client.h"
#include "shell/quirlo_app.h"
#include "state/provider_container.h"
#include "supabase/network_http_client.h"
#include "supabase/session_storage.h"
#include "support/await_task.h"

#include <memory>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

void qml_register_types_Zestrel();

namespace zestrel::testing {

// Module types, once per process, as the module entry sets them up.
inline void prepareShellQml() {
    static bool done = false;
    if (done)
        return;
    qml_register_types_Zestrel();
    done = true;
}

// The app's client of a backend that nobody serves (the discard port): signed out, the shell
// asks nothing of it; with a stored session, every request fails as offline.
inline std::shared_ptr<supabase::SupabaseClient>
offlineClient(std::shared_ptr<supabase::SessionStorage> storage =
                  std::make_shared<supabase::MemorySessionStorage>(),
              const QByteArray& key = "public-key") {
    return awaitTask(
        initSupabase({QUrl(QStringLiteral("http://127.0.0.1:9")), QString::fromLatin1(key)},
                     std::make_unique<supabase::NetworkHttpClient>(), std::move(storage)));
}

// The shell as the run shows it: a container with the run's services, the root object in it and
// Main.qml in a window.
struct ShellWindow {
    std::unique_ptr<state::ProviderContainer> containerHolder;
    state::ProviderContainer& container;
    std::unique_ptr<QuirloApp> app;
    std::unique_ptr<QQuickView> view;

    explicit ShellWindow(std::shared_ptr<supabase::SupabaseClient> client = offlineClient())
        : containerHolder(
              std::make_unique<state::ProviderContainer>(runServices(std::move(client))))
        , container(*containerHolder) {
        prepareShellQml();
        app = std::make_unique<QuirloApp>(container);
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(800, 640);
        view->setSource(QuirloApp::mainQmlUrl());
        view->show();
    }
    ~ShellWindow() {
        // The window's QML reads the root object until it is gone; the container goes last.
        view.reset();
        app.reset();
        containerHolder.reset();
    }

    bool loaded() const { return view->status() == QQuickView::Ready && view->rootObject(); }
    QObject* find(const char* objectName) const {
        return view->rootObject()->findChild<QObject*>(QString::fromLatin1(objectName));
    }
    QQuickItem* item(const char* objectName) const {
        return qobject_cast<QQuickItem*>(find(objectName));
    }
    QQuickItem* currentPage() const {
        return find("pageStack")->property("currentItem").value<QQuickItem*>();
    }
    int stackDepth() const { return find("pageStack")->property("depth").toInt(); }
    // The page stack has settled: no transition is running.
    bool stackIdle() const { return !find("pageStack")->property("busy").toBool(); }

    void click(QQuickItem* target) const {
        const QPointF centre =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
    }
};

} // namespace zestrel::testing
