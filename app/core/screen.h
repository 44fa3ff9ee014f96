#pragma once

#include "router/router.h"
#include "state/provider_container.h"

#include <any>
#include <exception>
#include <functional>
#include <memory>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

namespace zestrel {

class UiService;

// What a page hands its screen: the run's container, the router the page belongs to, and what
// its route passes on, the path parameters and the navigation payload. A screen's coroutine may
// outlive the run: container() and router() are null once they are gone.
class ScreenContext {
public:
    ScreenContext(state::ProviderContainer& container, Router* router, QString location = {},
                  PathParams params = {}, std::any payload = {});

    state::ProviderContainer* container() const { return container_.get(); }
    const state::WeakContainer& weakContainer() const { return container_; }
    Router* router() const { return router_.data(); }
    const QString& location() const { return location_; }
    const PathParams& params() const { return params_; }
    // The path parameter `name` ("id" of "/recipe/:id"), empty when the route has none.
    QString param(const QString& name) const { return params_.value(name); }
    const std::any& payload() const { return payload_; }
    // The payload when it is a T, else null.
    template <typename T> const T* payloadAs() const { return std::any_cast<T>(&payload_); }

private:
    state::WeakContainer container_;
    QPointer<Router> router_;
    QString location_;
    PathParams params_;
    std::any payload_;
};

// How a failed action shows: `prefix`, the failure's text form and `suffix`, on the screen's
// error line or, for screens without one, as a notice.
struct FailureText {
    QString prefix;
    QString suffix = {};
    bool asNotice = false;
};

// The base of every screen. Besides the page's context it carries what forms share: the busy
// flag of the main action and the error line.
//
// A screen of the app is a QML_ELEMENT (QML_UNCREATABLE: its page makes it) with a constructor
// taking its ScreenContext, and names its view, a file of the QML module, in `view`:
//   static constexpr auto view = "features/auth/LoginView.qml";
// The view declares `required property LoginScreen screen`.
class Screen : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    // A plain German sentence above the error text for the failures people meet (errorHint());
    // empty for others and while there is no error text.
    Q_PROPERTY(QString errorHint READ errorHint NOTIFY errorTextChanged)

public:
    explicit Screen(ScreenContext context, QObject* parent = nullptr);
    ~Screen() override;

    const ScreenContext& context() const { return context_; }
    bool busy() const { return busy_; }
    const QString& errorText() const { return errorText_; }
    const QString& errorHint() const { return errorHint_; }

signals:
    void busyChanged();
    void errorTextChanged();

protected:
    // Runs the main action of a form: does nothing while one runs (a second press); otherwise
    // sets busy, clears the error line and starts `action()`, a QCoro::Task<void>. When it has
    // ended, a failure shows as `failure` says, and busy is cleared, in every case, if the
    // screen still exists. The action checks that itself after each co_await before it
    // touches the screen.
    template <typename Action> bool runBusy(FailureText failure, Action action) {
        if (busy_)
            return false;
        setBusy(true);
        setErrorText({});
        finishBusy(std::move(failure), startAction(std::move(action)));
        return true;
    }

    void setErrorText(const QString& text, const QString& hint = {});

    // The run's container; throws std::runtime_error once the run is gone.
    state::ProviderContainer& container() const;

    // Navigation of the page's router; nothing once it is gone.
    void go(const QString& location);
    void push(const QString& location, std::any payload = {});
    void pop();
    // The run's UI service; null once the run is gone.
    std::shared_ptr<UiService> ui() const;

private:
    template <typename Action> static QCoro::Task<void> startAction(Action action) {
        // Anything the action throws before its first co_await ends up in the task too.
        try {
            return action();
        } catch (...) {
            return failed(std::current_exception());
        }
    }
    static QCoro::Task<void> failed(std::exception_ptr error);
    QCoro::Task<void> finishBusy(FailureText failure, QCoro::Task<void> action);
    void setBusy(bool busy);

    ScreenContext context_;
    bool busy_ = false;
    QString errorText_;
    QString errorHint_;
};

} // namespace zestrel
