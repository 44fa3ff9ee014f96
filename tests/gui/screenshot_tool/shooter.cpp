/*
 * Drives the app's window from the thread that also runs its event loop, and saves pictures of it.
 * Navigation goes to the router and returns without waiting; `waitFor` then polls until the
 * location matches and the page stack is at rest, which `shoot` does before it grabs. Waiting here
 * means pumping events, since a plain sleep would stop the QML it waits for. Timeouts, missing
 * items and failed writes end in a `std::runtime_error`.
 */
#include "shooter.h"

#include "core/theme_mode_provider.h"
#include "support/await_task.h"

#include <algorithm>
#include <cstdio>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QKeyEvent>

namespace zestrel::screenshots {

// `done` is asked before the deadline, so a condition that already holds returns without handling
// an event, even with a timeout of 0.
void waitUntil(const std::function<bool()>& done, const char* what, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            throw std::runtime_error(std::string("timed out waiting for ") + what);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

void settle(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Depth first: a child is compared, then its whole subtree, then its next sibling. `root` itself
// is not compared, and a null `root` gives null.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (!root)
        return nullptr;
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// Also counts matches nested inside other matches. Unlike `findItem` it needs a `root` that is not
// null.
int countItems(QQuickItem* root, const QString& name) {
    int n = 0;
    for (QQuickItem* child : root->childItems())
        n += (child->objectName() == name ? 1 : 0) + countItems(child, name);
    return n;
}

Shooter::Shooter(state::ProviderContainer& container, QuirloApp& app, QQuickView& view, QDir out)
    : container_(container)
    , app_(app)
    , view_(view)
    , out_(std::move(out)) {}

void Shooter::shoot(const QString& location, const QString& name) {
    waitFor(location);
    for (const auto& [mode, suffix] :
         {std::pair{ThemeMode::Light, "light"}, std::pair{ThemeMode::Dark, "dark"}}) {
        // Dark comes second, so the window is still dark when `shoot` returns.
        testing::awaitTask(container_.notifier(themeModeProvider).setThemeMode(mode));
        settle(600); // the colour change glides
        const QString file = out_.filePath(name + QLatin1Char('-') + suffix + ".png");
        if (!view_.grabWindow().save(file))
            throw std::runtime_error("cannot write " + file.toStdString());
        std::printf("%s\n", qPrintable(file));
    }
}

// Null also stands for a stack in transition, which is what lets `waitFor` use this as its sign
// that the page is in place.
QQuickItem* Shooter::page() const {
    auto* stack = view_.rootObject()->findChild<QQuickItem*>(QStringLiteral("pageStack"));
    if (!stack || stack->property("busy").toBool())
        return nullptr;
    return stack->property("currentItem").value<QQuickItem*>();
}

QQuickItem* Shooter::item(const QString& name) const {
    QQuickItem* found = findItem(view_.contentItem(), name);
    if (!found)
        throw std::runtime_error("no item " + name.toStdString() + " in the window");
    return found;
}

bool Shooter::layerOpen(const char* name) const {
    QObject* layer = view_.rootObject()->findChild<QObject*>(QString::fromLatin1(name));
    return layer && layer->property("opened").toBool();
}

// `sendEvent` delivers straight to the view and returns once the event is handled, so the press is
// done before the release goes out. The short settle lets what the key set off run before the
// caller looks.
void Shooter::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QGuiApplication::sendEvent(&view_, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QGuiApplication::sendEvent(&view_, &release);
    settle(50);
}

// Focus is checked before each press, so an item that already has it costs no Tab, and one more
// than 23 Tabs away ends in the exception.
void Shooter::tabTo(const QString& name) {
    for (int i = 0; i < 24; ++i) {
        if (QQuickItem* focused = view_.activeFocusItem(); focused && focused->objectName() == name)
            return;
        key(Qt::Key_Tab);
    }
    throw std::runtime_error("Tab never reached " + name.toStdString());
}

namespace {

// Starts at the parent, so a `target` that is a Flickable itself yields the one around it.
// Matching by class name needs no private Qt header and includes subclasses such as ListView.
QQuickItem* flickableAround(QQuickItem* target) {
    QQuickItem* flickable = target->parentItem();
    while (flickable && !flickable->inherits("QQuickFlickable"))
        flickable = flickable->parentItem();
    if (!flickable)
        throw std::runtime_error("no Flickable round " + target->objectName().toStdString());
    return flickable;
}

// Content of 1400 in a height of 600 ends at 800; content of 400 would give -200 and is held at 0.
qreal lastContentY(QQuickItem* flickable) {
    return std::max(0.0, flickable->property("contentHeight").toReal() - flickable->height());
}

} // namespace

void Shooter::scrollToEnd(QQuickItem* target) {
    QQuickItem* flickable = flickableAround(target);
    flickable->setProperty("contentY", lastContentY(flickable));
    settle(100);
}

void Shooter::go(const QString& location) const {
    app_.router()->go(location);
}

void Shooter::push(const QString& location) const {
    app_.router()->push(location);
}

void Shooter::pop() const {
    app_.router()->pop();
}

void Shooter::waitFor(const QString& location) const {
    waitUntil([&] { return app_.router()->location() == location && page() != nullptr; },
              qPrintable(location));
}

} // namespace zestrel::screenshots
