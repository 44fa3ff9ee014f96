#pragma once

#include <QNetworkInformation>
#include <QObject>

namespace zestrel::services {

// Online or offline as the system's network information reports it. Without a backend that
// knows (or while it does not know yet) the device counts as online, so that nothing is refused
// for want of information; requests then fail on their own if the network is really gone.
class Connectivity : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool online READ online NOTIFY onlineChanged)
public:
    explicit Connectivity(QObject* parent = nullptr);

    // Loads the system's backend and follows it; a second call does nothing.
    void start();

    bool online() const { return online_; }

    static bool isOnline(QNetworkInformation::Reachability reachability);

signals:
    void onlineChanged(bool online);

private:
    void update(QNetworkInformation::Reachability reachability);

    bool online_ = true;
    bool started_ = false;
};

} // namespace zestrel::services
