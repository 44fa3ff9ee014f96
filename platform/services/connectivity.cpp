/*
 * Boils the reachability Qt reports down to one online flag. start() takes the current state and
 * connects update() for later changes. Without a backend the flag keeps its initial true.
 */
#include "services/connectivity.h"

#include <utility>

namespace zestrel::services {

Connectivity::Connectivity(QObject* parent)
    : QObject(parent) {}

void Connectivity::start() {
    // Set before the backend is loaded, so a failed load is not tried again.
    if (std::exchange(started_, true))
        return;
    if (!QNetworkInformation::instance() &&
        !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        return;
    QNetworkInformation* information = QNetworkInformation::instance();
    online_ = isOnline(information->reachability());
    connect(information, &QNetworkInformation::reachabilityChanged, this, &Connectivity::update);
}

bool Connectivity::isOnline(QNetworkInformation::Reachability reachability) {
    using Reachability = QNetworkInformation::Reachability;
    switch (reachability) {
    case Reachability::Disconnected:
    case Reachability::Local:
        return false;
    case Reachability::Unknown:
    case Reachability::Site:
    case Reachability::Online:
        return true;
    }
    return true;
}

void Connectivity::update(QNetworkInformation::Reachability reachability) {
    const bool online = isOnline(reachability);
    // Several states share one flag value: a change from Site to Online, for example, emits
    // nothing.
    if (online == online_)
        return;
    online_ = online;
    emit onlineChanged(online_);
}

} // namespace zestrel::services
