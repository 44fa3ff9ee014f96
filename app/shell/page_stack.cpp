#include "shell/page_stack.h"

#include <memory>
#include <QEasingCurve>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <utility>

namespace zestrel {

PageStack::PageStack(QQuickItem* parent)
    : QQuickItem(parent) {
    setClip(true);
}

PageStack::~PageStack() {
    // The animations refer to the pages; they go first.
    delete transition_;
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
    emit depthChanged();
    emit currentItemChanged();
}

void PageStack::push(const QUrl& view, QObject* screen, bool animated) {
    finishTransition();
    QQuickItem* page = createPage(view, screen);
    if (!page)
        return;
    QQuickItem* below = currentItem();
    pages_.emplace_back(page);
    emit depthChanged();
    emit currentItemChanged();
    if (animated && below)
        animate(page, width(), below, -width() / 4);
    else
        settle();
}

void PageStack::pop() {
    finishTransition();
    if (pages_.size() < 2)
        return;
    QPointer<QQuickItem> top = pages_.back();
    pages_.pop_back();
    QQuickItem* below = currentItem();
    below->setVisible(true);
    leaving_.push_back(top);
    emit depthChanged();
    emit currentItemChanged();
    animate(below, -width() / 4, top, width());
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
    emit busyChanged();
}

void PageStack::finishTransition() {
    if (!transition_)
        return;
    QParallelAnimationGroup* transition = std::exchange(transition_, nullptr);
    transition->disconnect(this);
    transition->stop();
    transition->deleteLater();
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
    }
}

// Out of sight at once; destroyed later, since the page's own button may have asked for this.
void PageStack::discard(QQuickItem* page) {
    if (!page)
        return;
    page->setVisible(false);
    page->setParentItem(nullptr);
    page->deleteLater();
}

void PageStack::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    for (const QPointer<QQuickItem>& page : pages_)
        if (page)
            page->setSize(newGeometry.size());
}

} // namespace zestrel
