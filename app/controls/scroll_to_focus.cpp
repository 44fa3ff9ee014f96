/*
 * Scrolls a Flickable so that the item holding the keyboard focus shows. A change of the window's
 * active focus item runs through revealFocus and reveal to one follow per axis, where wantedStart
 * works out the new content position. Two connections feed this, one to the flickable for window
 * changes and one to its current window for focus changes, and each is dropped before its
 * replacement is made.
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
    // The flickable may already sit in a window, for which no windowChanged would come; without a
    // flickable this call drops the focus connection.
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

namespace {

// Where the view along one axis must start for [low, high] of the content to show with `margin`
// round it, moving as little as it can and never past the content's ends.
qreal wantedStart(qreal shown, qreal length, qreal low, qreal high, qreal margin, qreal origin,
                  qreal contentLength) {
    qreal wanted = shown;
    if (high + margin > shown + length)
        wanted = high + margin - length;
    // Tested second, so the start wins when the item does not fit: shown 0, length 100, low 50,
    // high 250 and margin 16 give 166 first, then 34.
    if (low - margin < wanted)
        wanted = low - margin;
    const qreal last = origin + contentLength - length;
    // Content shorter than the view puts last before origin; std::max keeps the bounds in the
    // order std::clamp requires.
    return std::clamp(wanted, origin, std::max(origin, last));
}

} // namespace

void ScrollToFocus::reveal(QQuickItem* item) {
    if (!flickable_ || !item)
        return;
    auto* content = flickable_->property("contentItem").value<QQuickItem*>();
    // Focus can move anywhere in the window, so items outside this content are ignored.
    if (!content || !content->isAncestorOf(item))
        return;
    const QRectF shape = item->mapRectToItem(content, QRectF(0, 0, item->width(), item->height()));
    // Down a page, and along a row of chips.
    follow("contentY", "originY", "contentHeight", flickable_->height(), shape.top(),
           shape.bottom());
    follow("contentX", "originX", "contentWidth", flickable_->width(), shape.left(), shape.right());
}

void ScrollToFocus::follow(const char* position, const char* origin, const char* contentLength,
                           qreal length, qreal low, qreal high) {
    const qreal shown = flickable_->property(position).toReal();
    const qreal wanted =
        wantedStart(shown, length, low, high, margin_, flickable_->property(origin).toReal(),
                    flickable_->property(contentLength).toReal());
    // qFuzzyCompare is relative and fails to match near-zero values against 0, a common scroll
    // position, hence the shift by 1.
    if (!qFuzzyCompare(wanted + 1, shown + 1))
        flickable_->setProperty(position, wanted);
}

} // namespace zestrel
