#pragma once

#include <memory>
#include <optional>
#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QString>
#include <stdexcept>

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

// The entries of one service in a credential store, as raw bytes under keys.
class CredentialStore {
public:
    // The store cannot be used (no secret service on the bus, access refused).
    class Unavailable : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    virtual ~CredentialStore() = default;
    // Nothing when the entry is absent. Each operation throws Unavailable when the store is
    // out of reach.
    virtual QCoro::Task<std::optional<QByteArray>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QByteArray value) = 0;
    // Removing an absent entry is no error.
    virtual QCoro::Task<> remove(QString key) = 0;
};

// The OS credential store (Windows Credential Manager, Secret Service, Keychain) through
// QtKeychain, under one service name.
class QtKeychainStore : public CredentialStore {
public:
    explicit QtKeychainStore(QString service);

    QCoro::Task<std::optional<QByteArray>> read(QString key) override;
    QCoro::Task<> write(QString key, QByteArray value) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString service_;
};

// The session in a credential store, so the refresh token never lands in a plain file. Windows
// takes at most 2560 bytes per entry and a session is larger: a large value is split into parts
// stored beside its key, and the key's own entry then names their number. When the store cannot
// be reached, values are kept in memory for this process only and one line says so on stderr.
class KeychainSessionStorage : public SessionStorage {
public:
    static constexpr qsizetype partSize = 2000;

    // The OS credential store under `service`.
    explicit KeychainSessionStorage(QString service = QStringLiteral("Zestrel"));
    explicit KeychainSessionStorage(std::shared_ptr<CredentialStore> store);
    ~KeychainSessionStorage() override;

    QCoro::Task<std::optional<QByteArray>> getItem(QString key) override;
    QCoro::Task<> setItem(QString key, QByteArray value) override;
    QCoro::Task<> removeItem(QString key) override;

    // True once the store failed and values live in memory only.
    bool usingFallback() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace zestrel::supabase
