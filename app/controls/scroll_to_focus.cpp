/*
 * Follows the window's active focus item and scrolls the flickable through its contentY property.
 * setFlickable and the item's windowChanged both lead to watchWindow, which moves the focus
 * connection to the current window; a focus change there then calls reveal. Old connections are
 * cut before new ones are made, so at most one window is followed.
 */
#include "controls/scroll_to_focus.h"

#include <algorithm>
#include <QQuickWindow>

namespace zestrel {

ScrollToFocus::ScrollToFocus(QObject* parent)
    : QObject(parent) {}

void ScrollToFocus::setFlickable(QQuickItem* flickable) {
    if (flickable_ == flickable)
        return;
    disconnect(windowConnection_);
    flickable_ = flickable;
    if (flickable_)
        windowConnection_ =
            connect(flickable_, &QQuickItem::windowChanged, this, &ScrollToFocus::watchWindow);
    watchWindow();
    emit flickableChanged();
}

void ScrollToFocus::setMargin(qreal margin) {
    if (qFuzzyCompare(margin_, margin))
        return;
    margin_ = margin;
    emit marginChanged();
}

void ScrollToFocus::watchWindow() {
    QQuickWindow* window = flickable_ ? flickable_->window() : nullptr;
    if (window == window_)
        return;
    disconnect(focusConnection_);
    window_ = window;
    if (window_)
        focusConnection_ = connect(window_, &QQuickWindow::activeFocusItemChanged, this,
                                   &ScrollToFocus::revealFocus);
}

void ScrollToFocus::revealFocus() {
    if (window_)
        reveal(window_->activeFocusItem());
}

void ScrollToFocus::reveal(QQuickItem* item) {
    if (!flickable_ || !item)
        return;
    auto* content = flickable_->property("contentItem").value<QQuickItem*>();
    if (!content || !content->isAncestorOf(item))
        return;
    const QRectF shape = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
    const qreal height = flickable_->height();
    const qreal shown = flickable_->property("contentY").toReal();
    qreal wanted = shown;
    // With a height of 400, contentY 0, margin 16 and an item from 500 to 540, wanted becomes 156.
    // The top is tested second and wins, so an item taller than the view shows its beginning.
    if (shape.bottom() + margin_ > shown + height)
        wanted = shape.bottom() + margin_ - height;
    if (shape.top() - margin_ < wanted)
        wanted = shape.top() - margin_;
    const qreal origin = flickable_->property("originY").toReal();
    const qreal last = origin + flickable_->property("contentHeight").toReal() - height;
    // Content shorter than the view puts last below origin, and std::clamp needs ordered bounds.
    wanted = std::clamp(wanted, origin, std::max(origin, last));
    if (!qFuzzyCompare(wanted + 1, shown + 1))
        flickable_->setProperty("contentY", wanted);
}

} // namespace zestrel
