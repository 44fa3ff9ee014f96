#pragma once

#include "shell/quirlo_app.h"
#include "state/provider_container.h"
#include "supabase/session_storage.h"
#include "supabase/supabase_client.h"

#include <memory>
#include <QList>
#include <QPoint>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>
#include <vector>

namespace zestrel::testing {

// Module types, once per process, as the module entry sets them up.
void prepareShellQml();

// The app's client of a backend that nobody serves (the discard port): signed out, the shell
// asks nothing of it; with a stored session, every request fails as offline.
std::shared_ptr<supabase::SupabaseClient>
offlineClient(std::shared_ptr<supabase::SessionStorage> storage =
                  std::make_shared<supabase::MemorySessionStorage>(),
              const QByteArray& key = "public-key");

// Visible items of that name below `root`, through the item tree: the delegates of repeaters
// and lists are not QObject children of the page.
QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name);

// What a shell window has besides the run's services.
struct ShellSetup {
    // Over the run's services: the last override of a provider wins.
    std::vector<state::ProviderOverride> overrides = {};
    QSize size = {800, 640};
};

// The shell as the run shows it: a container with the run's services, the root object in it and
// Main.qml in a window; and what a test does with it, as a user would.
class ShellWindow {
public:
    explicit ShellWindow(std::shared_ptr<supabase::SupabaseClient> client = offlineClient(),
                         ShellSetup setup = {});
    ~ShellWindow();
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    bool loaded() const;
    // Loaded, and the window has become active.
    bool shown() const;
    // The window goes first, as its QML reads the root object until it is gone; the container
    // last.
    void stop();

    QQuickView* view() const { return view_.get(); }
    QuirloApp& app() const { return *app_; }
    Router& router() const { return *app_->router(); }
    QmlUiService& ui() const { return *app_->ui(); }
    state::ProviderContainer& container() const { return *container_; }

    // The top of the page stack, also while it slides in.
    QQuickItem* currentPage() const;
    int stackDepth() const;
    // No transition is running.
    bool stackIdle() const;
    // The page on top of the stack, once no transition is running.
    QQuickItem* page() const;
    // The title bar's text (the first "titleText" of the page).
    QString pageTitle() const;
    // Waits for the page of that title; says what is shown instead.
    bool showing(const QString& title) const;

    // On the page on top, delegates of repeaters and lists included; null when there is none of
    // that name.
    QQuickItem* find(const QString& name) const;
    // The same for items a test cannot go on without: the run ends when there is none.
    QQuickItem* item(const QString& name) const;
    // Anywhere in the window: sheets and dialogs live outside the pages.
    QQuickItem* findInWindow(const QString& name) const;
    // Anywhere in the window, popups included: they are objects, not items.
    QObject* object(const QString& name) const;
    // "<no name>" when there is none, so that a failed comparison names it.
    QString textOf(const QString& name) const;
    // The notice bar's text while it is shown.
    QString notice() const;

    QPoint centre(QQuickItem* target) const;
    // A click in the middle of the item, which must be shown, enabled and inside the window.
    bool click(QQuickItem* target, Qt::MouseButton button = Qt::LeftButton) const;
    bool click(const QString& name, Qt::MouseButton button = Qt::LeftButton) const;
    // Types into whatever has the focus, without Shift: QTest has no keyClicks for windows in
    // Qt 6.4. Characters beyond ASCII come as text alone, as an input method sends them.
    void typeKeys(const QString& text) const;
    // Clicks into the field and types, as a user does.
    bool typeInto(const QString& field, const QString& text) const;
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) const;

protected:
    // For windows with services of their own, made once the test's backend is up.
    struct Later {};
    explicit ShellWindow(Later) {}
    void start(std::shared_ptr<supabase::SupabaseClient> client, ShellSetup setup);
    // A file in a folder of the window's own, which outlives the services that keep it open.
    QString ownFile(const QString& name);
    // Preferences in an own file: what one test program remembers must not reach another.
    state::ProviderOverride ownPreferences();

private:
    QQuickItem* pageStack() const;

    std::unique_ptr<QTemporaryDir> folder_;
    std::unique_ptr<state::ProviderContainer> container_;
    std::unique_ptr<QuirloApp> app_;
    std::unique_ptr<QQuickView> view_;
};

} // namespace zestrel::testing
