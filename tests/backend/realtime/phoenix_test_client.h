/*
 * Speaks to the server over one WebSocket and lets a test search what has come back. Incoming text
 * is parsed, brought into a single five-element form and appended to a list, which the lookups
 * scan by topic, event and ref. Frames arrive while the Qt event loop runs, so the waiting methods
 * spin it, whereas a plain lookup sees just what earlier waits let in. A test opens the socket,
 * joins a topic and then waits for events on it.
 */
#pragma once

#include "json_compare.h"
#include "realtime/phoenix_message.h"

#include <QTest>
#include <QWebSocket>
#include <vector>

namespace zestrel::testing {

// A WebSocket client speaking Phoenix 2.0.0 frames (or 1.0.0 objects), keeping every frame it
// receives as [join_ref, ref, topic, event, payload].
class PhoenixTestClient {
public:
    explicit PhoenixTestClient(bool v2 = true)
        : v2_(v2) {
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, [this](const QString& text) {
            backend::Json frame = backend::Json::parse(text.toStdString());
            if (!v2_) // 1.0.0 frames carry no join_ref
                frame = backend::Json{nullptr, frame["ref"], frame["topic"], frame["event"],
                                      frame["payload"]};
            frames_.push_back(std::move(frame));
        });
    }

    // `base`: the server's http base address; path and query are added here.
    bool open(const QString& base, const QByteArray& apiKey) {
        // The scheme is rewritten in place: http becomes ws, and https becomes wss. The key goes
        // into the query as it stands, so it must not need URL escaping.
        QString address = base;
        address.replace(QStringLiteral("http"), QStringLiteral("ws"));
        socket_.open(QUrl(address + QStringLiteral("/realtime/v1/websocket?apikey=") +
                          QString::fromLatin1(apiKey) + QStringLiteral("&vsn=") +
                          (v2_ ? QStringLiteral("2.0.0") : QStringLiteral("1.0.0"))));
        return QTest::qWaitFor(
            [this] { return socket_.state() == QAbstractSocket::ConnectedState; }, 20000);
    }

    void send(const backend::Json& joinRef, const backend::Json& ref, const std::string& topic,
              const std::string& event, const backend::Json& payload) {
        const backend::Json frame = v2_ ? backend::Json{joinRef, ref, topic, event, payload}
                                        : backend::Json{{"topic", topic},
                                                        {"event", event},
                                                        {"payload", payload},
                                                        {"ref", ref},
                                                        {"join_ref", joinRef}};
        socket_.sendTextMessage(QString::fromStdString(frame.dump()));
    }

    // Joins `topic` with `ref` as join and message ref and returns the reply's payload.
    backend::Json join(const std::string& topic, const std::string& ref,
                       const backend::Json& payload) {
        send(ref, ref, topic, "phx_join", payload);
        // On a timeout the result is a null value. Reading "status" from it gives null again, so a
        // caller's comparison with "ok" fails without a separate check.
        const backend::Json* reply = waitFor(topic, "phx_reply", ref);
        return reply ? (*reply)[4] : backend::Json();
    }

    // The first frame with this topic and event (and ref, when given); waits
    // for it up to `timeoutMs`.
    const backend::Json* waitFor(const std::string& topic, const std::string& event,
                                 const std::string& ref = {}, int timeoutMs = 10000) {
        const backend::Json* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                found = find(topic, event, ref);
                return found != nullptr;
            },
            timeoutMs);
        return found;
    }

    // Scans in order of arrival, so repeated calls give the same oldest match until clear(). An
    // empty `ref` matches any ref. The pointer leads into frames_ and holds until the next frame
    // is appended or the list is cleared.
    const backend::Json* find(const std::string& topic, const std::string& event,
                              const std::string& ref = {}) const {
        for (const backend::Json& frame : frames_)
            if (frame[2] == topic && frame[3] == event && (ref.empty() || frame[1] == ref))
                return &frame;
        return nullptr;
    }

    // Returns copies, which stay valid while further frames arrive.
    std::vector<backend::Json> all(const std::string& topic, const std::string& event) const {
        std::vector<backend::Json> found;
        for (const backend::Json& frame : frames_)
            if (frame[2] == topic && frame[3] == event)
                found.push_back(frame);
        return found;
    }

    void clear() { frames_.clear(); }
    QWebSocket& socket() { return socket_; }

private:
    bool v2_;
    QWebSocket socket_;
    // Kept in order of arrival and in the five-element form for both protocol versions, so index 4
    // is the payload in either case.
    std::vector<backend::Json> frames_;
};

} // namespace zestrel::testing
