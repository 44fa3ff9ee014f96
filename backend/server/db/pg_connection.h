#pragma once

#include <memory>
#include <optional>
#include <QByteArray>
#include <QList>
#include <QString>
#include <stdexcept>
#include <vector>

struct pg_conn;
struct pg_result;
struct pg_cancel;

namespace zestrel::backend {

// A statement failed in PostgreSQL (or the connection broke): the server's own fields.
class PgError : public std::runtime_error {
public:
    PgError(QByteArray sqlState, QString message, QString detail = {}, QString hint = {});
    const QByteArray& sqlState() const { return sqlState_; }
    const QString& message() const { return message_; }
    const QString& detail() const { return detail_; }
    const QString& hint() const { return hint_; }

private:
    QByteArray sqlState_;
    QString message_;
    QString detail_;
    QString hint_;
};

// A parameter: text (PostgreSQL casts it to the placeholder's type) or SQL NULL.
using PgParam = std::optional<QByteArray>;

// Rows of a result, every value as text (or NULL).
class PgResult {
public:
    explicit PgResult(pg_result* result);
    ~PgResult();
    PgResult(PgResult&&) noexcept;
    PgResult& operator=(PgResult&&) noexcept;

    int rows() const;
    int columns() const;
    QByteArray columnName(int column) const;
    bool isNull(int row, int column) const;
    QByteArray value(int row, int column) const; // empty for NULL
    // Rows changed by INSERT/UPDATE/DELETE.
    int affectedRows() const;

private:
    pg_result* result_ = nullptr;
};

// Interrupts the statement a connection runs; may be used from any thread while another thread
// uses the connection.
class PgCanceller {
public:
    explicit PgCanceller(pg_cancel* cancel);
    ~PgCanceller();
    PgCanceller(const PgCanceller&) = delete;
    PgCanceller& operator=(const PgCanceller&) = delete;

    // Asks the server to cancel whatever the connection runs now; false when that could not
    // be sent.
    bool cancel();

private:
    pg_cancel* cancel_;
};

// One libpq connection, used by one thread at a time. Values always travel as bound
// parameters ($1, $2…): request text never becomes SQL text.
class PgConnection {
public:
    explicit PgConnection(const QByteArray& conninfo);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    PgResult exec(const QByteArray& sql, const std::vector<PgParam>& params = {});
    // Runs several statements without parameters (migrations).
    void execScript(const QByteArray& sql);
    bool isOk() const;
    std::unique_ptr<PgCanceller> canceller() const;

    // Quotes an identifier for SQL text; for names already validated against the catalog.
    static QByteArray quoteIdentifier(const QByteArray& name);

private:
    pg_conn* conn_ = nullptr;
};

// Runs `body` in a transaction: committed when it returns, rolled back when it throws.
template <typename F> auto inTransaction(PgConnection& db, F body) {
    db.exec("BEGIN");
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            db.exec("COMMIT");
        } else {
            auto result = body();
            db.exec("COMMIT");
            return result;
        }
    } catch (...) {
        try {
            db.exec("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

} // namespace zestrel::backend
