#pragma once

#include <optional>
#include <QByteArray>

namespace zestrel::backend {

// Refresh tokens as the client holds them: a random 128-bit handle plus a MAC over it under
// the server secret. The database keeps only the handle, so its contents alone cannot be
// played back as tokens, yet the server can hand out a session's current token again.
class RefreshTokenCodec {
public:
    explicit RefreshTokenCodec(QByteArray secret);

    struct Minted {
        QByteArray handle; // stored
        QByteArray token;  // given to the client
    };
    Minted mint() const;
    QByteArray tokenFor(const QByteArray& handle) const;
    // The handle of a token this server issued; nothing for anything else.
    std::optional<QByteArray> handleOf(const QByteArray& token) const;

private:
    QByteArray mac(const QByteArray& rawHandle) const;

    QByteArray key_;
};

} // namespace zestrel::backend
