#pragma once

#include <memory>
#include <optional>
#include <QString>
#include <QtGlobal>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace zestrel::sqlite {

class Connection;

// A prepared statement of a Connection, kept in the connection's cache and used again. Bind
// indexes count from 1, column indexes from 0. Worker thread only.
class Statement {
public:
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::nullptr_t);
    Statement& bind(int index, qint64 value);
    Statement& bind(int index, int value) { return bind(index, qint64(value)); }
    Statement& bind(int index, bool value) { return bind(index, qint64(value)); }
    Statement& bind(int index, double value);
    // UTF-8 text, copied.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const QString& text);
    // NULL when empty.
    template <typename T> Statement& bind(int index, const std::optional<T>& value) {
        if (value)
            return bind(index, *value);
        return bind(index, nullptr);
    }

    // Runs to the next row: true when one is there to read, false when the statement is done.
    bool step();
    // Runs to the end, ignoring rows.
    void execute();
    // Back to the start with the bindings cleared.
    void reset();

    // The current row.
    int columnCount() const;
    bool isNull(int column) const;
    // The stored type; ask before reading the column, which may convert it.
    bool isInteger(int column) const;
    bool isText(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    // UTF-8; valid until the next step or reset.
    std::string_view text(int column) const;
    QString string(int column) const;

private:
    friend class Connection;
    Statement(Connection& connection, sqlite3_stmt* handle, std::vector<std::string> writes);

    Connection& connection_;
    sqlite3_stmt* handle_;
    // Tables the statement writes; each run marks them changed.
    std::vector<std::string> writes_;
    bool running_ = false;
};

// One SQLite connection and its statement cache. It keeps track of the tables written by
// committed statements, so that queries over them can be run again. Not thread-safe: the
// database's worker thread is its only user.
class Connection {
public:
    // Opens or creates the file. Throws SqliteError.
    explicit Connection(const QString& path);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The cached statement for `sql`, prepared on first use, reset and with its bindings cleared.
    // A statement handed out again is reset, so finish reading one before preparing it anew.
    Statement& prepare(std::string_view sql);
    // One or more statements without parameters (schema changes, pragmas); not cached.
    void execute(std::string_view sql);
    // The first column of the first row of a statement without parameters.
    std::optional<qint64> queryInteger(std::string_view sql);
    std::optional<std::string> queryText(std::string_view sql);

    // Runs `work` inside BEGIN IMMEDIATE … COMMIT; any exception rolls everything back and is
    // passed on. Transactions do not nest.
    template <typename F> auto transaction(F&& work) -> std::invoke_result_t<F&, Connection&> {
        begin();
        try {
            if constexpr (std::is_void_v<std::invoke_result_t<F&, Connection&>>) {
                work(*this);
                commit();
            } else {
                auto result = work(*this);
                commit();
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }
    bool inTransaction() const;

    int userVersion();
    void setUserVersion(int version);
    // Rows changed by the last completed INSERT, UPDATE or DELETE.
    qint64 changes() const;

    // Tables written by statements committed since the last call, in lower case.
    std::set<std::string> takeCommittedWrites();

    sqlite3* handle() const { return db_; }

    // Throws SqliteError for a result code other than OK, ROW or DONE.
    void check(int resultCode) const;

private:
    friend class Statement;

    void begin();
    void commit();
    // Never throws: it runs on the way out of a failure.
    void rollback() noexcept;
    sqlite3_stmt* compile(std::string_view sql, const char** tail,
                          std::vector<std::string>& writes);
    void wrote(const std::vector<std::string>& tables);
    void statementFinished();

    static int authorize(void* self, int action, const char* first, const char* second,
                         const char* database, const char* trigger);
    static void rolledBack(void* self);

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<Statement>> statements_;
    // While a statement compiles: where the authorizer puts the tables it writes.
    std::vector<std::string>* collecting_ = nullptr;
    std::set<std::string> uncommitted_;
    std::set<std::string> committed_;
};

} // namespace zestrel::sqlite
