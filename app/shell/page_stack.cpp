#include "shell/page_stack.h"

#include <memory>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <utility>

namespace zestrel {

namespace {

bool isTitleBar(const QQuickItem* item) {
    return item->property("pageTitleBar").toBool();
}

bool inTitleBar(const QQuickItem* item, const QQuickItem* page) {
    for (; item && item != page; item = item->parentItem())
        if (isTitleBar(item))
            return true;
    return false;
}

QQuickItem* findTitleBar(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
        if (isTitleBar(child))
            return child;
        if (QQuickItem* found = findTitleBar(child))
            return found;
    }
    return nullptr;
}

bool isTextInput(const QQuickItem* item) {
    return (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) &&
           !item->property("readOnly").toBool();
}

// The item the page starts with; null when it has none to offer.
QQuickItem* startItemOf(QQuickItem* page) {
    if (auto* named = page->property("startFocus").value<QQuickItem*>();
        named && named->isEnabled() && named->isVisible())
        return named;
    QQuickItem* mainAction = nullptr;
    QQuickItem* item = page;
    // The focus chain runs through the whole window; the page's part of it comes first.
    for (int steps = 0; steps < 1000; ++steps) {
        item = item->nextItemInFocusChain(true);
        if (!item || item == page || !page->isAncestorOf(item))
            break;
        if (inTitleBar(item, page))
            continue;
        if (isTextInput(item))
            return item;
        if (!mainAction && item->property("mainAction").toBool())
            mainAction = item;
    }
    return mainAction;
}

} // namespace

PageStack::PageStack(QQuickItem* parent)
    : QQuickItem(parent) {
    setClip(true);
}

PageStack::~PageStack() {
    // The animations refer to the pages; they go first.
    delete transition_;
    if (heldWindow_)
        heldWindow_->removeEventFilter(this);
}

QQuickItem* PageStack::currentItem() const {
    return pages_.empty() ? nullptr : pages_.back().data();
}

QQuickItem* PageStack::createPage(const QUrl& view, QObject* screen) {
    std::unique_ptr<QObject> ownedScreen(screen);
    QQmlEngine* engine = qmlEngine(this);
    if (!engine) {
        qWarning("PageStack: no QML engine to build %s", qPrintable(view.toString()));
        return nullptr;
    }
    QQmlComponent component(engine, view, QQmlComponent::PreferSynchronous);
    if (component.isLoading())
        qWarning("PageStack: %s is not available at once", qPrintable(view.toString()));
    QVariantMap properties;
    if (screen) {
        QQmlEngine::setObjectOwnership(screen, QQmlEngine::CppOwnership);
        properties.insert(QStringLiteral("screen"), QVariant::fromValue(screen));
    }
    QObject* object = component.isReady()
                          ? component.createWithInitialProperties(properties, qmlContext(this))
                          : nullptr;
    auto* page = qobject_cast<QQuickItem*>(object);
    if (!page) {
        delete object;
        qWarning("PageStack: cannot show %s: %s", qPrintable(view.toString()),
                 qPrintable(component.errorString()));
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(page, QQmlEngine::CppOwnership);
    if (screen)
        ownedScreen.release()->setParent(page);
    // Only possible while the page is in no window yet.
    page->setFlag(QQuickItem::ItemIsFocusScope);
    // Tab order follows the order of siblings: the title bar goes behind the content.
    if (QQuickItem* bar = findTitleBar(page)) {
        const QList<QQuickItem*> siblings = bar->parentItem()->childItems();
        if (siblings.last() != bar)
            bar->stackAfter(siblings.last());
    }
    page->setParent(this);
    page->setParentItem(this);
    page->setSize(size());
    return page;
}

void PageStack::replaceAll(const QUrl& view, QObject* screen) {
    finishTransition();
    QQuickItem* page = createPage(view, screen);
    if (!page)
        return;
    for (const QPointer<QQuickItem>& old : pages_)
        discard(old);
    pages_ = {page};
    returnFocus_.clear();
    emit depthChanged();
    emit currentItemChanged();
    followTitle();
    focusStart(page);
}

void PageStack::push(const QUrl& view, QObject* screen, bool animated) {
    finishTransition();
    QQuickItem* page = createPage(view, screen);
    if (!page)
        return;
    QQuickItem* below = currentItem();
    if (below)
        cover(below);
    pages_.emplace_back(page);
    emit depthChanged();
    emit currentItemChanged();
    followTitle();
    if (animated && below)
        animate(page, width(), below, -width() / 4);
    else
        settle();
    focusStart(page);
}

void PageStack::pop() {
    finishTransition();
    if (pages_.size() < 2)
        return;
    QPointer<QQuickItem> top = pages_.back();
    pages_.pop_back();
    QQuickItem* below = currentItem();
    below->setVisible(true);
    if (top)
        top->setEnabled(false);
    leaving_.push_back(top);
    emit depthChanged();
    emit currentItemChanged();
    followTitle();
    animate(below, -width() / 4, top, width());
    uncover(below);
}

void PageStack::animate(QQuickItem* entering, qreal enteringFrom, QQuickItem* leaving,
                        qreal leavingTo) {
    transition_ = new QParallelAnimationGroup(this);
    const auto slide = [this](QQuickItem* page, qreal from, qreal to) {
        auto* animation = new QPropertyAnimation(page, "x", transition_);
        animation->setStartValue(from);
        animation->setEndValue(to);
        animation->setDuration(transitionMilliseconds);
        animation->setEasingCurve(QEasingCurve::OutCubic);
    };
    entering->setVisible(true);
    slide(entering, enteringFrom, 0);
    slide(leaving, 0, leavingTo);
    // The page on top is drawn above the other, whichever way it moves.
    entering->setZ(leavingTo > 0 ? 0 : 1);
    leaving->setZ(leavingTo > 0 ? 1 : 0);
    connect(transition_, &QAbstractAnimation::finished, this, &PageStack::finishTransition);
    transition_->start();
    holdInput(true);
    emit busyChanged();
}

void PageStack::finishTransition() {
    if (!transition_)
        return;
    QParallelAnimationGroup* transition = std::exchange(transition_, nullptr);
    transition->disconnect(this);
    transition->stop();
    transition->deleteLater();
    holdInput(false);
    settle();
    emit busyChanged();
}

// Only the top page is shown, in its place.
void PageStack::settle() {
    for (const QPointer<QQuickItem>& gone : std::exchange(leaving_, {}))
        discard(gone);
    for (const QPointer<QQuickItem>& page : pages_) {
        if (!page)
            continue;
        page->setX(0);
        page->setZ(0);
        page->setVisible(page == pages_.back());
        page->setEnabled(page == pages_.back());
    }
}

// Out of sight at once; destroyed later, since the page's own button may have asked for this.
void PageStack::discard(QQuickItem* page) {
    if (!page)
        return;
    returnFocus_.remove(page);
    page->setVisible(false);
    page->setParentItem(nullptr);
    page->deleteLater();
}

QQuickItem* PageStack::itemAt(int index) const {
    return index >= 0 && index < depth() ? pages_[index].data() : nullptr;
}

// Before the page goes under another: it remembers where its focus was and takes no input.
void PageStack::cover(QQuickItem* page) {
    QQuickItem* focus = window() ? window()->activeFocusItem() : nullptr;
    if (focus && page->isAncestorOf(focus))
        returnFocus_.insert(page, focus);
    page->setEnabled(false);
}

void PageStack::uncover(QQuickItem* page) {
    page->setEnabled(true);
    const QPointer<QQuickItem> focus = returnFocus_.take(page);
    if (focus && page->isAncestorOf(focus) && focus->isEnabled() && focus->isVisible())
        giveFocus(focus);
    else
        focusStart(page);
}

void PageStack::focusStart(QQuickItem* page) {
    QQuickItem* start = startItemOf(page);
    giveFocus(start ? start : page);
}

// Takes the window's focus from the page stack's own items, never from a dialog or sheet on top:
// there the item only becomes its scope's choice, taken up once the layer closes.
void PageStack::giveFocus(QQuickItem* item) {
    QQuickItem* current = window() ? window()->activeFocusItem() : nullptr;
    if (!current || current == this || isAncestorOf(current) || current->isAncestorOf(this))
        item->forceActiveFocus(Qt::OtherFocusReason);
    else
        item->setFocus(true);
}

// Pages shown before the stack was in its window found no focus chain: the top one starts once
// the window is there.
void PageStack::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change != ItemSceneChange || !data.window)
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            QQuickItem* page = currentItem();
            QQuickItem* focus = window() ? window()->activeFocusItem() : nullptr;
            if (page && !(focus && page->isAncestorOf(focus)))
                focusStart(page);
        },
        Qt::QueuedConnection);
}

void PageStack::keyPressEvent(QKeyEvent* event) {
    const bool back = (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) ||
                      (event->key() == Qt::Key_Left && event->modifiers() == Qt::AltModifier) ||
                      event->key() == Qt::Key_Back;
    if (back && depth() > 1) {
        event->accept();
        emit backRequested();
        return;
    }
    QQuickItem::keyPressEvent(event);
}

void PageStack::holdInput(bool hold) {
    if (heldWindow_)
        heldWindow_->removeEventFilter(this);
    heldWindow_ = hold ? window() : nullptr;
    if (heldWindow_)
        heldWindow_->installEventFilter(this);
}

// While a page slides: presses, the press of a shortcut and clicks go nowhere. Releases still
// go, so a press from before the slide ends where it began.
bool PageStack::eventFilter(QObject* watched, QEvent* event) {
    if (watched != heldWindow_)
        return QQuickItem::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
        event->accept();
        return true;
    default:
        return false;
    }
}

QString PageStack::title() const {
    QQuickItem* page = currentItem();
    if (!page)
        return {};
    const QVariant own = page->property("title");
    if (own.isValid())
        return own.toString();
    if (QQuickItem* bar = findTitleBar(page))
        return bar->property("title").toString();
    return {};
}

// The title follows the top page as its text changes.
void PageStack::followTitle() {
    disconnect(titleConnection_);
    QQuickItem* page = currentItem();
    QObject* source = page;
    if (page && !page->property("title").isValid())
        source = findTitleBar(page);
    if (source) {
        const QMetaObject* meta = source->metaObject();
        const QMetaProperty property = meta->property(meta->indexOfProperty("title"));
        if (property.hasNotifySignal())
            titleConnection_ =
                connect(source, property.notifySignal(), this,
                        metaObject()->method(metaObject()->indexOfSignal("titleChanged()")));
    }
    emit titleChanged();
}

void PageStack::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    for (const QPointer<QQuickItem>& page : pages_)
        if (page)
            page->setSize(newGeometry.size());
}

} // namespace zestrel
