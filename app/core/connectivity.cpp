/*
 * Turns reachability reports into an online flag and starts a full recipe sync when the connection
 * returns. isOnlineProvider takes its first value from the NetworkStatus and later ones from the
 * onlineChanged signal, while checkIsOnline asks once. SystemNetworkStatus reports an unknown
 * state as no value in online() but as online in checkOnline(). Code that may run later holds a
 * WeakContainer and checks it before use.
 */
#include "core/connectivity.h"

#include "core/providers.h"
#include "core/recipe_providers.h"

#include <QLoggingCategory>
#include <QNetworkInformation>
#include <QPointer>

namespace zestrel {

namespace {

Q_LOGGING_CATEGORY(connectivityLog, "zestrel.connectivity")

bool reachable(QNetworkInformation::Reachability reachability) {
    // Every state but Disconnected counts, Unknown included.
    return reachability != QNetworkInformation::Reachability::Disconnected;
}

// Changes made by others while the device was offline reach the cache only through a full
// sync; a failure leaves the cache as it was.
QCoro::Task<void> resyncActiveFamily(state::WeakContainer container) {
    try {
        state::ProviderContainer* live = container.get();
        if (!live)
            co_return;
        const auto familyId = co_await live->future(currentFamilyIdProvider);
        // The container may have gone during the wait, so the earlier pointer is not reused.
        live = container.get();
        if (!familyId || !live)
            co_return;
        const auto service = live->read(recipeSyncServiceProvider);
        co_await service->fullSync(*familyId);
    } catch (const std::exception& error) {
        qCInfo(connectivityLog) << "sync after reconnecting failed:" << error.what();
    }
}

} // namespace

SystemNetworkStatus::SystemNetworkStatus(QObject* parent)
    : NetworkStatus(parent) {}

void SystemNetworkStatus::start() {
    if (started_)
        return;
    // Set before loading, so a failed load is not tried again on later calls.
    started_ = true;
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                emit onlineChanged(reachable(reachability));
            });
}

std::optional<bool> SystemNetworkStatus::online() const {
    const_cast<SystemNetworkStatus*>(this)->start();
    const QNetworkInformation* info = QNetworkInformation::instance();
    if (!info || info->reachability() == QNetworkInformation::Reachability::Unknown)
        return std::nullopt;
    return reachable(info->reachability());
}

QCoro::Task<bool> SystemNetworkStatus::checkOnline() {
    co_return online().value_or(true);
}

void ManualNetworkStatus::setOnline(bool online) {
    if (online_ == online)
        return;
    online_ = online;
    emit onlineChanged(online);
}

const state::Provider<std::shared_ptr<NetworkStatus>> networkStatusProvider{
    "networkStatusProvider", [](state::Ref) -> std::shared_ptr<NetworkStatus> {
        return std::make_shared<SystemNetworkStatus>();
    }};

const state::StreamProvider<bool> isOnlineProvider{
    "isOnlineProvider", [](state::StreamRef<bool> ref) -> QCoro::Task<void> {
        const auto status = ref.watch(networkStatusProvider);
        // Held by pointer because the handler captures by copy, yet has to update the state its
        // next call compares with.
        auto last = std::make_shared<std::optional<bool>>(status->online());
        // With an unknown state the stream stays without a value until the first change.
        if (*last)
            ref.emitValue(**last);
        const state::WeakContainer container(ref.container());
        const auto connection = QObject::connect(status.get(), &NetworkStatus::onlineChanged,
                                                 status.get(), [ref, last, container](bool online) {
                                                     // Only a known false followed by true counts:
                                                     // unknown to true, or true to true, starts no sync.
                                                     const bool cameBack = online && *last == false;
                                                     *last = online;
                                                     ref.emitValue(online);
                                                     if (cameBack)
                                                         resyncActiveFamily(container);
                                                 });
        // The status object may outlive the stream, so the connection has to be cut explicitly.
        ref.onDispose([connection] { QObject::disconnect(connection); });
        co_return;
    }};

QCoro::Task<bool> checkIsOnline(state::WeakContainer container) {
    state::ProviderContainer* live = container.get();
    // With the container gone there is no status to ask, and the answer is the one
    // SystemNetworkStatus gives for an unknown state.
    if (!live)
        co_return true;
    const auto status = live->read(networkStatusProvider);
    co_return co_await status->checkOnline();
}

} // namespace zestrel
