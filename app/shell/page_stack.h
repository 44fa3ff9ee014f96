#pragma once

#include <QHash>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <QUrl>
#include <vector>

class QParallelAnimationGroup;

namespace zestrel {

// The shell's stack of pages, as the router moves: a page is built from its view's URL with its
// screen as the view's `screen` and owns that screen; the top one is shown, a push slides in
// from the right and a pop slides back out. Popped and replaced pages are destroyed.
//
// Each page is a focus scope. The page shown takes the focus on its starting item: the item its
// view names in `startFocus`, else the first enabled text input of its content, else its first
// main action (an item with `mainAction: true`). Covered pages are disabled, and a page that
// comes back on top gets the focus where it was. A page's title bar (an item with
// `pageTitleBar: true`) comes after its content in Tab order. While a page slides, key presses
// and clicks in the window are dropped, so nothing navigates twice.
class PageStack : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* currentItem READ currentItem NOTIFY currentItemChanged)
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    // A transition is running.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // The top page's `title`, or its title bar's.
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)

public:
    static constexpr int transitionMilliseconds = 250;

    explicit PageStack(QQuickItem* parent = nullptr);
    ~PageStack() override;

    QQuickItem* currentItem() const;
    int depth() const { return static_cast<int>(pages_.size()); }
    bool busy() const { return transition_ != nullptr; }
    QString title() const;
    // The page at `index`, 0 the bottom one; null outside the stack.
    Q_INVOKABLE QQuickItem* itemAt(int index) const;

    // Every page goes; `view` is the only one. The page takes `screen`, or deletes it when the
    // view cannot be built.
    Q_INVOKABLE void replaceAll(const QUrl& view, QObject* screen);
    Q_INVOKABLE void push(const QUrl& view, QObject* screen, bool animated);
    // The top page goes, unless it is the last one.
    Q_INVOKABLE void pop();

signals:
    void currentItemChanged();
    void depthChanged();
    void busyChanged();
    void titleChanged();
    // Escape or Alt+Left on a page above the first one.
    void backRequested();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void keyPressEvent(QKeyEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QQuickItem* createPage(const QUrl& view, QObject* screen);
    void animate(QQuickItem* entering, qreal enteringFrom, QQuickItem* leaving, qreal leavingTo);
    void finishTransition();
    void settle();
    void discard(QQuickItem* page);
    void cover(QQuickItem* page);
    void uncover(QQuickItem* page);
    void focusStart(QQuickItem* page);
    void giveFocus(QQuickItem* item);
    void holdInput(bool hold);
    void followTitle();

    std::vector<QPointer<QQuickItem>> pages_;
    std::vector<QPointer<QQuickItem>> leaving_; // popped, destroyed once out of sight
    QParallelAnimationGroup* transition_ = nullptr;
    QHash<QQuickItem*, QPointer<QQuickItem>> returnFocus_; // of the covered pages
    QPointer<QQuickWindow> heldWindow_;
    QMetaObject::Connection titleConnection_;
};

} // namespace zestrel
