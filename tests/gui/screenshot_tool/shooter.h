#pragma once

#include "shell/quirlo_app.h"
#include "state/provider_container.h"

#include <functional>
#include <QDir>
#include <QQuickItem>
#include <QQuickView>
#include <QString>
#include <stdexcept>

namespace zestrel::screenshots {

// Runs the event loop until `done`; throws naming `what` after `timeoutMs`.
void waitUntil(const std::function<bool()>& done, const char* what, int timeoutMs = 20000);
// Runs the event loop for `ms`: animations end, images arrive.
void settle(int ms);
// The first item named `name` below `root` through the item tree (delegates and popups are no
// QObject children of their view), or null.
QQuickItem* findItem(QQuickItem* root, const QString& name);
int countItems(QQuickItem* root, const QString& name);

// Takes the pictures: the shell's window, once in the light and once in the dark theme.
class Shooter {
public:
    Shooter(state::ProviderContainer& container, QuirloApp& app, QQuickView& view, QDir out);

    // Waits for `location` to be on top with its page in place, then saves
    // <name>-light.png and <name>-dark.png.
    void shoot(const QString& location, const QString& name);

    // The page on top once the stack has settled, else null.
    QQuickItem* page() const;
    // The screen of the page on top; throws when it is another one.
    template <typename S> S* screen() const {
        S* found = page() ? page()->findChild<S*>() : nullptr;
        if (!found)
            throw std::runtime_error(std::string("no ") + S::staticMetaObject.className() +
                                     " on top");
        return found;
    }
    // The item of that name in the window (pages, sheets and dialogs); throws without one.
    QQuickItem* item(const QString& name) const;
    // Whether the window's dialog or sheet (objectName "confirmDialog" or "sheet") is open.
    bool layerOpen(const char* name) const;

    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // Presses Tab until the item `name` has the focus, as a keyboard user reaches it.
    void tabTo(const QString& name);
    // Scrolls the Flickable that holds `target` to its end.
    void scrollToEnd(QQuickItem* target);

    void go(const QString& location) const;
    void push(const QString& location) const;
    void pop() const;
    // Waits for the page of `location` on top.
    void waitFor(const QString& location) const;

private:
    state::ProviderContainer& container_;
    QuirloApp& app_;
    QQuickView& view_;
    QDir out_;
};

} // namespace zestrel::screenshots
