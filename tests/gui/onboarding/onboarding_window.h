/*
 * Drives the app's QML window inside the test process, so that a GUI test can act on items by
 * object name and read back what they show. start() builds preferences, container, app and view in
 * that order, and stop() takes the last three down in reverse. The view, router and container are
 * usable only between the two. Lookups go through page(), which yields nothing during a stack
 * transition, so item(), click() and type() need showing() to have settled the page first.
 */
#pragma once

#include "core/platform_services.h"
#include "core/preferences.h"
#include "core/providers.h"
#include "shell/quirlo_app.h"
#include "support/app_fixture.h"

#include <memory>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtTest>

void qml_register_types_Zestrel();

namespace zestrel::testing {

// The shell's window with the run's services, against the suite's backend; the preferences in
// a file of the test's own (the remembered e-mail must not leak into other test programs) and a
// recording clipboard.
class OnboardingWindow {
public:
    // Returns false when the QML does not load or the window does not become active; without an
    // active window the focus checks of the tests cannot hold.
    bool start(AppFixture& fixture) {
        qml_register_types_Zestrel();
        preferences_ =
            std::make_shared<Preferences>(dir_.filePath("zestrel.ini"), QSettings::IniFormat);
        state::ProviderContainer::Options options = runServices(fixture.sharedClient());
        options.overrides.push_back(state::overrideWithValue(preferencesProvider, preferences_));
        // The app gets the interface type, while clipboard_ keeps the same object so that a test
        // can read what was copied.
        options.overrides.push_back(state::overrideWithValue(
            clipboardProvider, std::shared_ptr<services::Clipboard>(clipboard_)));
        container_ = std::make_unique<state::ProviderContainer>(std::move(options));
        app_ = std::make_unique<QuirloApp>(*container_);
        view_ = std::make_unique<QQuickView>();
        view_->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view_->setResizeMode(QQuickView::SizeRootObjectToView);
        view_->resize(900, 760);
        view_->setSource(QuirloApp::mainQmlUrl());
        if (view_->status() != QQuickView::Ready)
            return false;
        view_->show();
        view_->requestActivate();
        return QTest::qWaitForWindowActive(view_.get());
    }

    void stop() {
        // The view goes first because its items use the app, which was built on the container.
        // Resetting an empty pointer does nothing, so a start() that gave up halfway can be
        // stopped too.
        view_.reset();
        app_.reset();
        container_.reset();
    }

    QQuickView* view() const { return view_.get(); }
    Router& router() const { return *app_->router(); }
    state::ProviderContainer& container() const { return *container_; }
    Preferences& preferences() const { return *preferences_; }
    services::RecordingClipboard& clipboard() const { return *clipboard_; }

    // The page on top of the stack, once no transition is running.
    QQuickItem* page() const {
        auto* stack = view_->rootObject()->findChild<QQuickItem*>(QStringLiteral("pageStack"));
        if (!stack || stack->property("busy").toBool())
            return nullptr;
        return stack->property("currentItem").value<QQuickItem*>();
    }

    QString pageTitle() const {
        QQuickItem* top = page();
        auto* title = top ? top->findChild<QQuickItem*>(QStringLiteral("titleText")) : nullptr;
        return title ? title->property("text").toString() : QString();
    }

    bool showing(const QString& title) const {
        // Events keep running during the wait. The title reads as empty in mid-transition, so a
        // match also means that the page has come to rest.
        if (QTest::qWaitFor([&] { return pageTitle() == title; }, 15000))
            return true;
        qWarning() << "expected page" << title << "but showing" << pageTitle() << "at"
                   << router().location();
        return false;
    }

    // Never returns null: a missing item, or a call in mid-transition, ends the whole test program
    // through qFatal.
    QQuickItem* item(const QString& name) const {
        QQuickItem* top = page();
        QQuickItem* found = top ? top->findChild<QQuickItem*>(name) : nullptr;
        if (!found)
            qFatal("no item %s on the page %s", qPrintable(name), qPrintable(pageTitle()));
        return found;
    }

    // Outside the pages: the notice bar.
    QString notice() const {
        auto* text = view_->rootObject()->findChild<QQuickItem*>(QStringLiteral("noticeText"));
        return text && text->isVisible() ? text->property("text").toString() : QString();
    }

    QString textOf(const QString& name) const { return item(name)->property("text").toString(); }

    QPoint centre(QQuickItem* target) const {
        // A 100 by 40 item with its corner at (20, 30) in the scene gives (70, 50).
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }

    void click(const QString& name, Qt::MouseButton button = Qt::LeftButton) const {
        QTest::mouseClick(view_.get(), button, {}, centre(item(name)));
    }

    // Keys as typed, without Shift: QTest has no keyClicks for windows in Qt 6.4.
    void typeKeys(const QString& text) const {
        for (const char c : text.toLatin1())
            QTest::keyClick(view_.get(), c);
    }

    // Clicks into the field and types, as a user does.
    void type(const QString& field, const QString& text) const {
        click(field);
        // A failure here returns from type() alone; the caller goes on unless it checks.
        QTRY_VERIFY(item(field)->hasActiveFocus());
        typeKeys(text);
    }

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) const {
        QTest::keyClick(view_.get(), key, modifiers);
    }

    QQuickItem* focused() const { return view_->activeFocusItem(); }

private:
    // Declared first and so destroyed last: the directory outlives the preferences stored in it.
    QTemporaryDir dir_;
    std::shared_ptr<Preferences> preferences_;
    std::shared_ptr<services::RecordingClipboard> clipboard_ =
        std::make_shared<services::RecordingClipboard>();
    std::unique_ptr<state::ProviderContainer> container_;
    std::unique_ptr<QuirloApp> app_;
    std::unique_ptr<QQuickView> view_;
};

} // namespace zestrel::testing
