#include "server/connection_guard.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <QTcpSocket>
#include <sys/socket.h>

namespace zestrel::backend {

namespace {

// After a refusal or a timeout, how long a client that does not read its answer keeps the
// connection, and how much of what it still sends is read meanwhile.
constexpr int lingerMs = 5000;
constexpr qint64 maxDroppedBytes = 32 * 1024 * 1024;
// A request that was read whole waits this long at most for its answer to be written.
constexpr int answerTimeoutMs = 5 * 60 * 1000;

QByteArray reason(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 414:
        return "URI Too Long";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Error";
    }
}

// Control characters other than tab have no place in a header value.
bool hasControlCharacter(const QByteArray& value) {
    for (const char c : value)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f)
            return true;
    return false;
}

// Where the head ends (the index just past the blank line), or -1.
qsizetype headEnd(const QByteArray& head, qsizetype from) {
    for (qsizetype i = std::max<qsizetype>(0, from); i < head.size(); ++i) {
        if (head[i] != '\n')
            continue;
        if (i + 1 < head.size() && head[i + 1] == '\n')
            return i + 2;
        if (i + 2 < head.size() && head[i + 1] == '\r' && head[i + 2] == '\n')
            return i + 3;
    }
    return -1;
}

} // namespace

QByteArray RequestHead::path() const {
    const qsizetype query = target.indexOf('?');
    return query < 0 ? target : target.left(query);
}

ConnectionGuard::ConnectionGuard(QTcpSocket* socket, const HttpLimits& limits, Admit admit)
    : QObject(socket)
    , socket_(socket)
    , limits_(limits)
    , admit_(std::move(admit)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ConnectionGuard::expired);
    // Connected before the HTTP server takes the socket, so this runs ahead of its reading.
    connect(socket_, &QTcpSocket::readyRead, this, &ConnectionGuard::readable);
    connect(socket_, &QTcpSocket::bytesWritten, this, &ConnectionGuard::written);
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        state_ = State::Closed;
        timer_.stop();
    });
    arm(limits_.headTimeoutMs);
}

void ConnectionGuard::refuse(QTcpSocket* socket, const ApiResponse& response) {
    QByteArray raw =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        raw += name + ": " + value + "\r\n";
    raw += "Content-Length: " + QByteArray::number(response.body.size()) +
           "\r\nConnection: close\r\n\r\n" + response.body;
    // Nobody parses what follows. Until the client has the answer, what it still sends is read
    // and dropped (up to a limit, for a short while), so that its sending does not fail before
    // it reads; once the answer is out our side is shut, and the client closes the rest.
    QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
    if (socket->isTransactionStarted())
        socket->commitTransaction();
    auto dropped = std::make_shared<qint64>(0);
    const auto drop = [socket, dropped] {
        *dropped += socket->skip(socket->bytesAvailable());
        if (*dropped > maxDroppedBytes)
            socket->abort();
    };
    drop();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, drop);
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
        if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState)
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    });
    socket->write(raw);
    QTimer::singleShot(lingerMs, socket, [socket] { socket->abort(); });
}

void ConnectionGuard::readable() {
    if (state_ == State::Upgraded || state_ == State::Closed)
        return;
    // What the HTTP server is about to read: everything it has not read yet.
    consume(socket_->peek(socket_->bytesAvailable()));
}

void ConnectionGuard::consume(const QByteArray& bytes) {
    qsizetype at = 0;
    while (at < bytes.size() && state_ != State::Closed && state_ != State::Upgraded) {
        if (state_ == State::Waiting)
            startHead(); // the next request, sent before this one was answered
        if (state_ == State::Head) {
            if (!sawBytes_) {
                sawBytes_ = true;
                arm(limits_.headTimeoutMs);
            }
            const qsizetype searchFrom = head_.size() - 2;
            head_ += bytes.mid(at);
            at = bytes.size();
            const qsizetype end = headEnd(head_, searchFrom);
            if (end < 0) {
                const qsizetype lineEnd = head_.indexOf('\n');
                if ((lineEnd < 0 ? head_.size() : lineEnd) > limits_.maxTargetBytes + 32)
                    close(414, QStringLiteral("Request address too long"));
                else if (head_.size() > limits_.maxHeadBytes)
                    close(431, QStringLiteral("Request headers too large"));
                return;
            }
            if (end > limits_.maxHeadBytes) {
                close(431, QStringLiteral("Request headers too large"));
                return;
            }
            // Bytes past the head belong to the body (or the next request).
            at = bytes.size() - (head_.size() - end);
            head_.truncate(end);
            headComplete(head_);
            head_.clear();
            continue;
        }
        if (state_ == State::Body) {
            const qint64 taken = std::min<qint64>(bodyLeft_, bytes.size() - at);
            bodyLeft_ -= taken;
            at += taken;
            if (bodyLeft_ == 0) {
                state_ = State::Waiting;
                arm(answerTimeoutMs);
            }
        }
    }
}

void ConnectionGuard::headComplete(const QByteArray& rawHead) {
    QList<QByteArray> lines = rawHead.trimmed().split('\n');
    const QList<QByteArray> requestLine = lines.takeFirst().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/")) {
        close(400, QStringLiteral("Malformed request line"));
        return;
    }
    RequestHead head;
    head.method = requestLine[0];
    head.target = requestLine[1];
    if (head.target.size() > limits_.maxTargetBytes) {
        close(414, QStringLiteral("Request address too long"));
        return;
    }
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            close(400, QStringLiteral("Malformed header line"));
            return;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (hasControlCharacter(value)) {
            close(400, QStringLiteral("Control character in header %1")
                           .arg(QString::fromLatin1(name.left(64))));
            return;
        }
        if (name == "content-length") {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            const bool digits =
                !value.isEmpty() && std::all_of(value.begin(), value.end(),
                                                [](char c) { return c >= '0' && c <= '9'; });
            if (!ok || !digits || (head.headers.contains(name) && length != head.contentLength)) {
                close(400, QStringLiteral("Invalid Content-Length"));
                return;
            }
            head.contentLength = length;
        }
        head.headers.insert(name, value);
    }
    if (head.headers.contains("transfer-encoding")) {
        close(411, QStringLiteral("Send the body with a Content-Length"));
        return;
    }
    if (head.contentLength > limits_.maxBodyBytes) {
        close(413, QStringLiteral("Payload too large"));
        return;
    }
    if (head.header("upgrade").size() > 0 &&
        head.header("connection").toLower().contains("upgrade")) {
        // The WebSocket server reads from here on; the realtime session keeps its own time.
        state_ = State::Upgraded;
        timer_.stop();
        disconnect(socket_, nullptr, this, nullptr);
        return;
    }
    if (admit_) {
        if (const auto refusal = admit_(head)) {
            state_ = State::Closed;
            timer_.stop();
            refuse(socket_, *refusal);
            return;
        }
    }
    bodyLeft_ = head.contentLength;
    if (bodyLeft_ == 0) {
        state_ = State::Waiting;
        arm(answerTimeoutMs);
        return;
    }
    state_ = State::Body;
    arm(limits_.headTimeoutMs +
        bodyLeft_ * 1000 / std::max<qint64>(1, limits_.slowestBodyBytesPerSecond));
}

void ConnectionGuard::written() {
    if (state_ != State::Waiting || socket_->bytesToWrite() > 0)
        return;
    startHead();
    arm(limits_.idleTimeoutMs);
}

void ConnectionGuard::startHead() {
    state_ = State::Head;
    head_.clear();
    sawBytes_ = false;
}

void ConnectionGuard::expired() {
    switch (state_) {
    case State::Head:
        if (sawBytes_) {
            close(408, QStringLiteral("Request not received in time"));
            return;
        }
        // Idle (or never used): nothing to answer.
        state_ = State::Closed;
        socket_->disconnectFromHost();
        QTimer::singleShot(lingerMs, socket_, [socket = socket_] { socket->abort(); });
        return;
    case State::Body:
        close(408, QStringLiteral("Request body not received in time"));
        return;
    case State::Waiting:
        state_ = State::Closed;
        socket_->abort();
        return;
    case State::Upgraded:
    case State::Closed:
        return;
    }
}

void ConnectionGuard::close(int status, const QString& text) {
    state_ = State::Closed;
    timer_.stop();
    refuse(socket_, ApiResponse::message(status, text));
}

void ConnectionGuard::arm(qint64 ms) {
    timer_.start(int(std::min<qint64>(ms, std::numeric_limits<int>::max())));
}

GuardedTcpServer::GuardedTcpServer(HttpLimits limits, ConnectionGuard::Admit admit, QObject* parent)
    : QTcpServer(parent)
    , limits_(limits)
    , admit_(std::move(admit)) {}

void GuardedTcpServer::incomingConnection(qintptr handle) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(handle)) {
        delete socket;
        return;
    }
    if (open_ >= limits_.maxConnections) {
        // Full: turned away before anything is read from it.
        socket->abort();
        socket->deleteLater();
        return;
    }
    ++open_;
    connect(socket, &QObject::destroyed, this, [this] { --open_; });
    new ConnectionGuard(socket, limits_, admit_);
    addPendingConnection(socket);
}

} // namespace zestrel::backend
