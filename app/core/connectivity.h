#pragma once

#include "state/providers.h"

#include <memory>
#include <optional>
#include <QCoroTask>
#include <QObject>

namespace zestrel {

// Whether the device reports a network connection (the backend may still be out of reach).
class NetworkStatus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The last reported state; none before the system has reported one.
    virtual std::optional<bool> online() const = 0;
    // Asks the system once for the state now; an unknown state counts as online.
    virtual QCoro::Task<bool> checkOnline() = 0;

signals:
    void onlineChanged(bool online);
};

// The system's network information (QNetworkInformation), loaded on first use. Without a
// backend that knows, the device counts as online.
class SystemNetworkStatus : public NetworkStatus {
    Q_OBJECT
public:
    explicit SystemNetworkStatus(QObject* parent = nullptr);

    std::optional<bool> online() const override;
    QCoro::Task<bool> checkOnline() override;

private:
    void start();
    bool started_ = false;
};

// A state set by hand: for tests, and screenshots of the offline list.
class ManualNetworkStatus : public NetworkStatus {
    Q_OBJECT
public:
    explicit ManualNetworkStatus(std::optional<bool> online = std::nullopt,
                                 QObject* parent = nullptr)
        : NetworkStatus(parent)
        , online_(online) {}

    std::optional<bool> online() const override { return online_; }
    QCoro::Task<bool> checkOnline() override { co_return online_.value_or(true); }
    void setOnline(bool online);

private:
    std::optional<bool> online_;
};

// The run's network status; tests hand a ManualNetworkStatus.
extern const state::Provider<std::shared_ptr<NetworkStatus>> networkStatusProvider;

// Each reported state; loading until the first one (consumers count that as online). When the
// device comes back online the active family's recipe cache is synchronised again.
extern const state::StreamProvider<bool> isOnlineProvider;

// Asks once whether the device is online; true when the answer is unknown or the run is gone.
QCoro::Task<bool> checkIsOnline(state::WeakContainer container);

} // namespace zestrel
