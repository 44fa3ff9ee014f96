#pragma once

#include <memory>
#include <optional>
#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>

namespace zestrel::supabase {

// Where the auth client keeps the session between runs. Values are opaque bytes under a key;
// the operations are asynchronous because credential stores answer asynchronously.
class SessionStorage {
public:
    virtual ~SessionStorage() = default;
    virtual QCoro::Task<std::optional<QByteArray>> getItem(QString key) = 0;
    virtual QCoro::Task<> setItem(QString key, QByteArray value) = 0;
    virtual QCoro::Task<> removeItem(QString key) = 0;
};

// Keeps values for the life of the object. Tests share one between two clients to play a
// restart; it is also the fallback where no credential store is reachable.
class MemorySessionStorage : public SessionStorage {
public:
    QCoro::Task<std::optional<QByteArray>> getItem(QString key) override;
    QCoro::Task<> setItem(QString key, QByteArray value) override;
    QCoro::Task<> removeItem(QString key) override;

    // Synchronous view for tests.
    std::optional<QByteArray> value(const QString& key) const;
    void setValue(const QString& key, const QByteArray& value) { values_.insert(key, value); }

private:
    QHash<QString, QByteArray> values_;
};

// The OS credential store (Windows Credential Manager, Secret Service, Keychain) through
// QtKeychain, so the refresh token never lands in a plain file. When the store cannot be
// reached, values are kept in memory for this process only and one line says so on stderr.
class KeychainSessionStorage : public SessionStorage {
public:
    explicit KeychainSessionStorage(QString service = QStringLiteral("Zestrel"));
    ~KeychainSessionStorage() override;

    QCoro::Task<std::optional<QByteArray>> getItem(QString key) override;
    QCoro::Task<> setItem(QString key, QByteArray value) override;
    QCoro::Task<> removeItem(QString key) override;

    // True once the store failed and values live in memory only.
    bool usingFallback() const;

private:
    struct State;
    struct Raw;
    std::shared_ptr<State> state_;
};

} // namespace zestrel::supabase
