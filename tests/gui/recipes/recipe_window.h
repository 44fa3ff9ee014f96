#pragma once

#include "core/connectivity.h"
#include "core/platform_services.h"
#include "core/preferences.h"
#include "core/providers.h"
#include "core/recipe_providers.h"
#include "services/attention.h"
#include "services/recording_keep_awake.h"
#include "shell/quirlo_app.h"
#include "support/app_fixture.h"

#include <memory>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtTest>

void qml_register_types_Zestrel();

namespace zestrel::testing {

// The shell's window with the run's services against the suite's backend, and of its own: the
// recipe cache and the preferences in a folder of the test's, a device that is online, and
// recording keep-awake and attention services. Tall enough that a whole recipe form fits.
class RecipeWindow {
public:
    bool start(AppFixture& fixture) {
        qml_register_types_Zestrel();
        state::ProviderContainer::Options options = runServices(fixture.sharedClient());
        options.overrides.push_back(state::overrideWithValue(
            appDatabaseProvider, std::make_shared<AppDatabase>(
                                     dir_.filePath(QString::fromLatin1(AppDatabase::fileName)))));
        options.overrides.push_back(state::overrideWithValue(
            preferencesProvider,
            std::make_shared<Preferences>(dir_.filePath("zestrel.ini"), QSettings::IniFormat)));
        options.overrides.push_back(state::overrideWithValue(
            networkStatusProvider,
            std::shared_ptr<NetworkStatus>(std::make_shared<ManualNetworkStatus>(true))));
        options.overrides.push_back(state::overrideWithValue(
            keepAwakeProvider, std::shared_ptr<services::KeepAwake>(keepAwake_)));
        options.overrides.push_back(state::overrideWithValue(
            attentionProvider, std::shared_ptr<services::Attention>(
                                   std::make_shared<services::RecordingAttention>())));
        container_ = std::make_unique<state::ProviderContainer>(std::move(options));
        app_ = std::make_unique<QuirloApp>(*container_);
        view_ = std::make_unique<QQuickView>();
        view_->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view_->setResizeMode(QQuickView::SizeRootObjectToView);
        view_->resize(900, 1500);
        view_->setSource(QuirloApp::mainQmlUrl());
        if (view_->status() != QQuickView::Ready)
            return false;
        view_->show();
        view_->requestActivate();
        return QTest::qWaitForWindowActive(view_.get());
    }

    void stop() {
        // The window's QML reads the root object until it is gone; the container goes last.
        view_.reset();
        app_.reset();
        container_.reset();
    }

    QQuickView* view() const { return view_.get(); }
    Router& router() const { return *app_->router(); }
    QmlUiService& ui() const { return *app_->ui(); }
    state::ProviderContainer& container() const { return *container_; }
    services::RecordingKeepAwake& keepAwake() const { return *keepAwake_; }

    // The page on top of the stack, once no transition is running.
    QQuickItem* page() const {
        auto* stack = view_->rootObject()->findChild<QQuickItem*>(QStringLiteral("pageStack"));
        if (!stack || stack->property("busy").toBool())
            return nullptr;
        return stack->property("currentItem").value<QQuickItem*>();
    }
    // The title bar's text (the first "titleText" of the page).
    QString pageTitle() const {
        QQuickItem* top = page();
        auto* title = top ? top->findChild<QQuickItem*>(QStringLiteral("titleText")) : nullptr;
        return title ? title->property("text").toString() : QString();
    }
    bool showing(const QString& title) const {
        if (QTest::qWaitFor([&] { return pageTitle() == title; }, 20000))
            return true;
        qWarning() << "expected page" << title << "but showing" << pageTitle() << "at"
                   << router().location();
        return false;
    }

    // On the page on top, delegates of repeaters and lists included; null when there is none
    // of that name.
    QQuickItem* find(const QString& name) const {
        QQuickItem* top = page();
        if (!top)
            return nullptr;
        if (auto* child = top->findChild<QQuickItem*>(name))
            return child;
        return itemsNamed(top, name).value(0);
    }
    // Anywhere in the window: sheets and dialogs live outside the pages.
    QQuickItem* findInWindow(const QString& name) const {
        return view_->rootObject()->findChild<QQuickItem*>(name);
    }
    // The shell's popups (the question's dialog) are objects, not items.
    QObject* popup(const QString& name) const {
        return view_->rootObject()->findChild<QObject*>(name);
    }
    QString textOf(const QString& name) const {
        QQuickItem* found = find(name);
        return found ? found->property("text").toString() : QStringLiteral("<no %1>").arg(name);
    }

    // Visible items of that name below `root`, through the item tree: the delegates of
    // repeaters and lists are not QObject children of the page.
    static QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
        QList<QQuickItem*> out;
        if (!root)
            return out;
        for (QQuickItem* child : root->childItems()) {
            if (!child->isVisible())
                continue;
            if (child->objectName() == name)
                out << child;
            out << itemsNamed(child, name);
        }
        return out;
    }

    // A click in the middle of the item, which must be shown, enabled and inside the window.
    bool click(QQuickItem* target) const {
        if (!target || !target->isVisible() || !target->isEnabled()) {
            qWarning() << "cannot click" << target;
            return false;
        }
        const QPoint at =
            target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        if (!QRect(QPoint(), view_->size()).contains(at)) {
            qWarning() << "outside the window:" << target << at;
            return false;
        }
        QTest::mouseClick(view_.get(), Qt::LeftButton, {}, at);
        return true;
    }
    bool click(const QString& name) const { return click(find(name)); }

    // Types into whatever has the focus. Characters beyond ASCII come as text alone, as an input
    // method sends them.
    void type(const QString& text) const {
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(view_.get(), char(c.unicode()));
            } else {
                QTest::sendKeyEvent(QTest::Press, view_.get(), Qt::Key_unknown, QString(c), {});
                QTest::sendKeyEvent(QTest::Release, view_.get(), Qt::Key_unknown, QString(c), {});
            }
        }
    }
    // Clicks into the field and types, as a user does.
    bool typeInto(const QString& field, const QString& text) const {
        if (!click(field) || !QTest::qWaitFor([&] { return find(field)->hasActiveFocus(); }))
            return false;
        type(text);
        return true;
    }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) const {
        QTest::keyClick(view_.get(), key, modifiers);
    }

private:
    QTemporaryDir dir_;
    std::shared_ptr<services::RecordingKeepAwake> keepAwake_ =
        std::make_shared<services::RecordingKeepAwake>();
    std::unique_ptr<state::ProviderContainer> container_;
    std::unique_ptr<QuirloApp> app_;
    std::unique_ptr<QQuickView> view_;
};

} // namespace zestrel::testing
