#pragma once

#include "app.h"
#include "state/provider_container.h"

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

// The shell as the run shows it: a container, the root object in it and Main.qml in a window.
struct ShellWindow {
    state::ProviderContainer container;
    std::unique_ptr<QuirloApp> app;
    std::unique_ptr<QQuickView> view;

    ShellWindow() {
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
        // The window's QML reads the root object until it is gone.
        view.reset();
        app.reset();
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
