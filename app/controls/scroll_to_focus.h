#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

namespace zestrel {

// Keeps the item with the keyboard focus in sight inside a Flickable: when the focus moves to
// an item of its content that lies (partly) outside the visible part, the content moves just far
// enough, `margin` included, down and across. On small windows Tab would otherwise walk below
// the fold, or past the end of a row of chips.
class ScrollToFocus : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* flickable READ flickable WRITE setFlickable NOTIFY flickableChanged)
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY marginChanged)

public:
    explicit ScrollToFocus(QObject* parent = nullptr);

    QQuickItem* flickable() const { return flickable_; }
    void setFlickable(QQuickItem* flickable);
    qreal margin() const { return margin_; }
    void setMargin(qreal margin);

    // Moves the content so that `item` shows; nothing when it is not part of it.
    Q_INVOKABLE void reveal(QQuickItem* item);

signals:
    void flickableChanged();
    void marginChanged();

private:
    void watchWindow();
    void revealFocus();
    // Scrolls along one axis (the flickable's properties by name) so that low..high shows.
    void follow(const char* position, const char* origin, const char* contentLength, qreal length,
                qreal low, qreal high);

    QPointer<QQuickItem> flickable_;
    QPointer<QQuickWindow> window_;
    QMetaObject::Connection windowConnection_;
    QMetaObject::Connection focusConnection_;
    qreal margin_ = 16;
};

} // namespace zestrel
