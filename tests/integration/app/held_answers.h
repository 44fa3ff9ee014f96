#pragma once

#include "supabase/http_client.h"

#include <memory>
#include <QCoroSignal>
#include <QObject>
#include <QPointer>

namespace zestrel::testing {

// Holds back the answers to a family's recipe list reads while `holding` is set: the read has
// happened at the backend, but the app sees its answer only on release(). Other requests pass.
class AnswerGate : public QObject {
    Q_OBJECT
public:
    bool holding = false;
    bool offline = false; // every REST request fails as if the network were gone
    int held = 0;

    // Lets every held answer through.
    void release() {
        holding = false;
        emit released();
    }

signals:
    void released();
};

class HeldAnswers final : public supabase::HttpClient {
public:
    HeldAnswers(std::unique_ptr<supabase::HttpClient> inner, QPointer<AnswerGate> gate)
        : inner_(std::move(inner))
        , gate_(std::move(gate)) {}

    QCoro::Task<supabase::HttpResponse> send(supabase::HttpRequest request) override {
        const bool rest = request.url.path().startsWith(u"/rest/v1/");
        if (rest && gate_ && gate_->offline)
            throw supabase::NetworkError("Netzwerk nicht erreichbar");
        const bool listRead = request.method == "GET" &&
                              request.url.path() == u"/rest/v1/recipes" &&
                              request.url.query().contains(u"family_id=");
        supabase::HttpResponse response = co_await inner_->send(std::move(request));
        if (listRead && gate_ && gate_->holding) {
            ++gate_->held;
            co_await qCoro(gate_.data(), &AnswerGate::released);
        }
        co_return response;
    }
    void close() override { inner_->close(); }

private:
    std::unique_ptr<supabase::HttpClient> inner_;
    QPointer<AnswerGate> gate_;
};

} // namespace zestrel::testing
