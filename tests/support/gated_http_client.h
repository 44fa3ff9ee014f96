#pragma once

#include "supabase/http_client.h"

#include <memory>
#include <QCoroSignal>
#include <QObject>
#include <QPointer>

namespace zestrel::testing {

// Lets REST requests through, holds them until released, or fails them like a lost network.
// Auth requests pass unless `authOffline` is set, so signing in works while data is held.
class RestGate : public QObject {
    Q_OBJECT
public:
    enum class Mode { Open, Hold, Offline };
    Mode mode = Mode::Open;
    bool authOffline = false;
    int held = 0;

    // Opens everything and lets held requests go on.
    void release() {
        mode = Mode::Open;
        authOffline = false;
        emit released();
    }

signals:
    void released();
};

class GatedHttpClient final : public supabase::HttpClient {
public:
    GatedHttpClient(std::unique_ptr<supabase::HttpClient> inner, QPointer<RestGate> gate)
        : inner_(std::move(inner))
        , gate_(std::move(gate)) {}

    QCoro::Task<supabase::HttpResponse> send(supabase::HttpRequest request) override {
        if (gate_ && gate_->authOffline && request.url.path().contains(u"/auth/v1/"))
            throw supabase::NetworkError("Netzwerk nicht erreichbar");
        if (request.url.path().contains(u"/rest/v1/") && gate_) {
            if (gate_->mode == RestGate::Mode::Offline)
                throw supabase::NetworkError("Netzwerk nicht erreichbar");
            if (gate_->mode == RestGate::Mode::Hold) {
                ++gate_->held;
                co_await qCoro(gate_.data(), &RestGate::released);
            }
        }
        co_return co_await inner_->send(std::move(request));
    }
    void close() override { inner_->close(); }

private:
    std::unique_ptr<supabase::HttpClient> inner_;
    QPointer<RestGate> gate_;
};

} // namespace zestrel::testing
