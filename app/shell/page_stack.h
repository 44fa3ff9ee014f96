#pragma once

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
class PageStack : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* currentItem READ currentItem NOTIFY currentItemChanged)
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    // A transition is running.
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    static constexpr int transitionMilliseconds = 250;

    explicit PageStack(QQuickItem* parent = nullptr);
    ~PageStack() override;

    QQuickItem* currentItem() const;
    int depth() const { return static_cast<int>(pages_.size()); }
    bool busy() const { return transition_ != nullptr; }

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

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QQuickItem* createPage(const QUrl& view, QObject* screen);
    void animate(QQuickItem* entering, qreal enteringFrom, QQuickItem* leaving, qreal leavingTo);
    void finishTransition();
    void settle();
    void discard(QQuickItem* page);

    std::vector<QPointer<QQuickItem>> pages_;
    std::vector<QPointer<QQuickItem>> leaving_; // popped, destroyed once out of sight
    QParallelAnimationGroup* transition_ = nullptr;
};

} // namespace zestrel
