/*
 * Runs the app's QML shell in a real window and drives it with synthetic mouse and key events.
 * start() builds the container, the root object and the view, each on top of the one before, and
 * stop() takes them down in reverse. Lookups by name go from the view's root object to the page
 * stack and on to its top page. Those that pass through page() find nothing while a transition
 * runs, so tests wait for the stack to settle first.
 */
#include "shell_window.h"

#include "core/preferences.h"
#include "core/providers.h"
#include "core/supabase_client.h"
#include "supabase/network_http_client.h"
#include "support/await_task.h"

#include <QQmlEngine>
#include <QtTest>

// Declared at global scope, as inside the namespace below it would name another function and fail
// to link.
void qml_register_types_Zestrel();

namespace zestrel::testing {

void prepareShellQml() {
    static bool done = false;
    if (done)
        return;
    qml_register_types_Zestrel();
    done = true;
}

std::shared_ptr<supabase::SupabaseClient>
offlineClient(std::shared_ptr<supabase::SessionStorage> storage, const QByteArray& key) {
    return awaitTask(
        initSupabase({QUrl(QStringLiteral("http://127.0.0.1:9")), QString::fromLatin1(key)},
                     std::make_unique<supabase::NetworkHttpClient>(), std::move(storage)));
}

QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> out;
    if (!root)
        return out;
    for (QQuickItem* child : root->childItems()) {
        // Children of an invisible item are invisible as well, so its whole subtree can be
        // skipped.
        if (!child->isVisible())
            continue;
        if (child->objectName() == name)
            out << child;
        // A match is searched too. Parents come before their descendants, so the first entry is
        // the outermost match on its branch.
        out << itemsNamed(child, name);
    }
    return out;
}

ShellWindow::ShellWindow(std::shared_ptr<supabase::SupabaseClient> client, ShellSetup setup) {
    start(std::move(client), std::move(setup));
}

ShellWindow::~ShellWindow() {
    stop();
}

void ShellWindow::start(std::shared_ptr<supabase::SupabaseClient> client, ShellSetup setup) {
    state::ProviderContainer::Options options = runServices(std::move(client));
    for (state::ProviderOverride& override : setup.overrides)
        options.overrides.push_back(std::move(override));
    container_ = std::make_unique<state::ProviderContainer>(std::move(options));
    prepareShellQml();
    app_ = std::make_unique<QuirloApp>(*container_);
    view_ = std::make_unique<QQuickView>();
    // Set before setSource(), which resolves the imports of Main.qml as it loads.
    view_->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    view_->resize(setup.size);
    view_->setSource(QuirloApp::mainQmlUrl());
    view_->show();
    view_->requestActivate();
}

// Resetting an empty pointer does nothing, so the destructor may follow an explicit stop(). The
// folder stays until the window object itself goes.
void ShellWindow::stop() {
    view_.reset();
    app_.reset();
    container_.reset();
}

QString ShellWindow::ownFile(const QString& name) {
    // Made on first use and then kept, so the same name gives the same path for the life of this
    // object.
    if (!folder_)
        folder_ = std::make_unique<QTemporaryDir>();
    return folder_->filePath(name);
}

state::ProviderOverride ShellWindow::ownPreferences() {
    return state::overrideWithValue(
        preferencesProvider, std::make_shared<Preferences>(ownFile(QStringLiteral("zestrel.ini")),
                                                           QSettings::IniFormat));
}

bool ShellWindow::loaded() const {
    return view_ && view_->status() == QQuickView::Ready && view_->rootObject();
}

bool ShellWindow::shown() const {
    return loaded() && QTest::qWaitForWindowActive(view_.get());
}

QObject* ShellWindow::object(const QString& name) const {
    QQuickItem* root = view_ ? view_->rootObject() : nullptr;
    return root ? root->findChild<QObject*>(name) : nullptr;
}

QQuickItem* ShellWindow::findInWindow(const QString& name) const {
    return qobject_cast<QQuickItem*>(object(name));
}

QQuickItem* ShellWindow::pageStack() const {
    return findInWindow(QStringLiteral("pageStack"));
}

QQuickItem* ShellWindow::currentPage() const {
    QQuickItem* stack = pageStack();
    return stack ? stack->property("currentItem").value<QQuickItem*>() : nullptr;
}

int ShellWindow::stackDepth() const {
    QQuickItem* stack = pageStack();
    return stack ? stack->property("depth").toInt() : 0;
}

bool ShellWindow::stackIdle() const {
    QQuickItem* stack = pageStack();
    // A missing stack counts as busy, so a waiting test goes on waiting while the QML loads.
    return stack && !stack->property("busy").toBool();
}

QQuickItem* ShellWindow::page() const {
    return stackIdle() ? currentPage() : nullptr;
}

QString ShellWindow::pageTitle() const {
    QQuickItem* top = page();
    auto* title = top ? top->findChild<QQuickItem*>(QStringLiteral("titleText")) : nullptr;
    return title ? title->property("text").toString() : QString();
}

bool ShellWindow::showing(const QString& title) const {
    // The title reads as empty during a transition, so a match on a real title also means that the
    // stack has settled.
    if (QTest::qWaitFor([&] { return pageTitle() == title; }, 15000))
        return true;
    qWarning() << "expected page" << title << "but showing" << pageTitle() << "at"
               << router().location();
    return false;
}

QQuickItem* ShellWindow::find(const QString& name) const {
    QQuickItem* top = page();
    if (!top)
        return nullptr;
    // The QObject tree comes first and may yield a hidden item; the fallback through the item tree
    // sees visible ones only.
    if (auto* child = top->findChild<QQuickItem*>(name))
        return child;
    return itemsNamed(top, name).value(0);
}

QQuickItem* ShellWindow::item(const QString& name) const {
    QQuickItem* found = find(name);
    if (!found)
        qFatal("no item %s on the page %s", qPrintable(name), qPrintable(pageTitle()));
    return found;
}

QString ShellWindow::textOf(const QString& name) const {
    QQuickItem* found = find(name);
    return found ? found->property("text").toString() : QStringLiteral("<no %1>").arg(name);
}

QString ShellWindow::notice() const {
    QQuickItem* text = findInWindow(QStringLiteral("noticeText"));
    return text && text->isVisible() ? text->property("text").toString() : QString();
}

QPoint ShellWindow::centre(QQuickItem* target) const {
    // Scene coordinates are those of the window: an unscaled 100x40 item at (20, 300) gives (70,
    // 320).
    return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
}

bool ShellWindow::click(QQuickItem* target, Qt::MouseButton button) const {
    if (!target || !target->isVisible() || !target->isEnabled()) {
        qWarning() << "cannot click" << target;
        return false;
    }
    const QPoint at = centre(target);
    // Only the centre counts, so a partly scrolled-out item can still be clicked. In an 800x640
    // window x runs from 0 to 799, and a centre at x = 800 is refused.
    if (!QRect(QPoint(), view_->size()).contains(at)) {
        qWarning() << "outside the window:" << target << at;
        return false;
    }
    QTest::mouseClick(view_.get(), button, {}, at);
    return true;
}

bool ShellWindow::click(const QString& name, Qt::MouseButton button) const {
    QQuickItem* target = find(name);
    if (!target) {
        qWarning() << "no item" << name << "to click on the page" << pageTitle();
        return false;
    }
    return click(target, button);
}

void ShellWindow::typeKeys(const QString& text) const {
    for (const QChar c : text) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(view_.get(), char(c.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Press, view_.get(), Qt::Key_unknown, QString(c), {});
            QTest::sendKeyEvent(QTest::Release, view_.get(), Qt::Key_unknown, QString(c), {});
        }
    }
}

bool ShellWindow::typeInto(const QString& field, const QString& text) const {
    // Keys go to the item with active focus, so typing waits until the field has it. The field is
    // looked up anew on each poll, as the click may have replaced the item.
    if (!click(field) || !QTest::qWaitFor([&] {
            QQuickItem* target = find(field);
            return target && target->hasActiveFocus();
        }))
        return false;
    typeKeys(text);
    return true;
}

void ShellWindow::key(Qt::Key key, Qt::KeyboardModifiers modifiers) const {
    QTest::keyClick(view_.get(), key, modifiers);
}

} // namespace zestrel::testing
