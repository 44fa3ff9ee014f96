/*
 * Gives screens their common base: navigation, access to the container, and busy and error state
 * that signals its changes. An action passed to finishBusy is awaited there, and its exception
 * becomes a text shown on the screen or as a notice. Router and container can be absent, so the
 * helpers check for them on use.
 */
#include "core/screen.h"

#include "core/error_hint.h"
#include "core/error_text.h"
#include "core/ui_service.h"

#include <optional>
#include <stdexcept>

namespace zestrel {

ScreenContext::ScreenContext(state::ProviderContainer& container, Router* router, QString location,
                             PathParams params, std::any payload)
    : container_(container)
    , router_(router)
    , location_(std::move(location))
    , params_(std::move(params))
    , payload_(std::move(payload)) {}

Screen::Screen(ScreenContext context, QObject* parent)
    : QObject(parent)
    , context_(std::move(context)) {}

Screen::~Screen() = default;

// The unreached co_return makes this a coroutine, so the exception is stored in the task and
// surfaces where that is awaited, as in finishBusy, not at the call.
QCoro::Task<void> Screen::failed(std::exception_ptr error) {
    std::rethrow_exception(error);
    co_return;
}

QCoro::Task<void> Screen::finishBusy(FailureText failure, QCoro::Task<void> action) {
    // Both are taken before the await because the screen may be deleted during it; afterwards no
    // member may be touched until self has been checked.
    QPointer<Screen> self(this);
    const state::WeakContainer container = context_.weakContainer();
    std::optional<QString> text;
    QString hint;
    try {
        co_await std::move(action);
    } catch (...) {
        text = failure.prefix + zestrel::errorText(std::current_exception()) + failure.suffix;
        hint = zestrel::errorHint(std::current_exception());
    }
    if (text && failure.asNotice) {
        // A notice outlives the screen: a sign-out, say, replaces the page before it is done.
        try {
            if (state::ProviderContainer* live = container.get())
                live->read(uiServiceProvider)->showNotice(*text);
        } catch (const std::exception&) {
            // The run is ending: nobody is left to read it.
        }
    } else if (text && self) {
        setErrorText(*text, hint);
    }
    // Checked again, since a handler of the error signal could have deleted the screen. Busy ends
    // last, so whoever reacts to that already finds the error text.
    if (self)
        setBusy(false);
}

void Screen::setBusy(bool busy) {
    if (busy_ == busy)
        return;
    busy_ = busy;
    emit busyChanged();
}

void Screen::setErrorText(const QString& text, const QString& hint) {
    // Text and hint share one signal, sent only after both are stored and only if either differs.
    if (errorText_ == text && errorHint_ == hint)
        return;
    errorText_ = text;
    errorHint_ = hint;
    emit errorTextChanged();
}

// Throws once the container is gone, whereas ui() returns null in that case and its callers must
// check.
state::ProviderContainer& Screen::container() const {
    if (state::ProviderContainer* live = context_.container())
        return *live;
    throw std::runtime_error("the application has ended");
}

void Screen::go(const QString& location) {
    if (Router* router = context_.router())
        router->go(location);
}

void Screen::push(const QString& location, std::any payload) {
    if (Router* router = context_.router())
        router->push(location, std::move(payload));
}

void Screen::pop() {
    // Does nothing when the router has no page to go back to.
    if (Router* router = context_.router(); router && router->canPop())
        router->pop();
}

std::shared_ptr<UiService> Screen::ui() const {
    if (state::ProviderContainer* container = context_.container())
        return container->read(uiServiceProvider);
    return nullptr;
}

} // namespace zestrel
