#pragma once

#include <QByteArray>

namespace zestrel::backend {

// Compares secrets in time that depends only on their length, so a forger learns nothing from
// how long a comparison takes.
inline bool constantTimeEquals(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace zestrel::backend
