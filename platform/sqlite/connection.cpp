/*
 * Runs SQL through SQLite's C interface, keeps prepared statements for reuse and turns failed
 * result codes into SqliteError. While a statement compiles, the authorizer gathers the tables it
 * writes. Running it adds those names to uncommitted_, and a run that ends outside a transaction
 * moves them to committed_ for takeCommittedWrites() to hand out; a rollback empties uncommitted_
 * instead. Statements hold a reference to their Connection and must not outlive it.
 */
#include "sqlite/connection.h"

#include "sqlite/errors.h"

#include <algorithm>
#include <cctype>
#include <QByteArray>
#include <sqlite3.h>

namespace zestrel::sqlite {

namespace {

std::string lowerCase(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

} // namespace

// --- Statement ---------------------------------------------------------------------------

Statement::Statement(Connection& connection, sqlite3_stmt* handle, std::vector<std::string> writes)
    : connection_(connection)
    , handle_(handle)
    , writes_(std::move(writes)) {}

Statement::~Statement() {
    sqlite3_finalize(handle_);
}

Statement& Statement::bind(int index, std::nullptr_t) {
    connection_.check(sqlite3_bind_null(handle_, index));
    return *this;
}

Statement& Statement::bind(int index, qint64 value) {
    connection_.check(sqlite3_bind_int64(handle_, index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    connection_.check(sqlite3_bind_double(handle_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // A null pointer would bind NULL, not the empty text.
    const char* data = text.data() ? text.data() : "";
    connection_.check(
        sqlite3_bind_text64(handle_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return bind(index, std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

bool Statement::step() {
    // Names are noted once per run, on its first step and before SQLite executes it, so that
    // statementFinished() finds them even when that step is also the last.
    if (!running_) {
        running_ = true;
        connection_.wrote(writes_);
    }
    const int result = sqlite3_step(handle_);
    if (result == SQLITE_ROW)
        return true;
    running_ = false;
    // Reset at once: an unfinished statement would keep its read transaction open.
    sqlite3_reset(handle_);
    // Comes before check(), which may throw: by then the statement can run again and its tables
    // are filed.
    connection_.statementFinished();
    if (result != SQLITE_DONE)
        connection_.check(result);
    return false;
}

void Statement::execute() {
    while (step()) {
    }
}

void Statement::reset() {
    sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
    // A run left while rows remained, as queryInteger() may do, ends here instead of in step().
    if (running_) {
        running_ = false;
        connection_.statementFinished();
    }
}

int Statement::columnCount() const {
    return sqlite3_column_count(handle_);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(handle_, column) == SQLITE_NULL;
}

bool Statement::isInteger(int column) const {
    return sqlite3_column_type(handle_, column) == SQLITE_INTEGER;
}

bool Statement::isText(int column) const {
    return sqlite3_column_type(handle_, column) == SQLITE_TEXT;
}

qint64 Statement::integer(int column) const {
    return sqlite3_column_int64(handle_, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(handle_, column);
}

std::string_view Statement::text(int column) const {
    // Fetched before the size: this call may convert the value to UTF-8, and the byte count must
    // be that of the converted text. A NULL column gives a null pointer and so an empty view.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
    const int size = sqlite3_column_bytes(handle_, column);
    return data ? std::string_view(data, std::size_t(size)) : std::string_view();
}

QString Statement::string(int column) const {
    const std::string_view utf8 = text(column);
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// --- Connection --------------------------------------------------------------------------

Connection::Connection(const QString& path) {
    const QByteArray file = path.toUtf8();
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    const int result = sqlite3_open_v2(file.constData(), &db_, flags, nullptr);
    if (result != SQLITE_OK) {
        // A failed open can still leave a handle. Its message is copied before the close frees it,
        // and the close happens here because a constructor that throws gets no destructor call.
        const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(result);
        sqlite3_close(db_);
        db_ = nullptr;
        throw SqliteError(result, message + ": " + file.toStdString());
    }
    sqlite3_set_authorizer(db_, &Connection::authorize, this);
    sqlite3_rollback_hook(db_, &Connection::rolledBack, this);
    // Another process (a second instance, a tool) may hold the file for a moment.
    sqlite3_busy_timeout(db_, 5000);
}

Connection::~Connection() {
    // Finalized first, since sqlite3_close() refuses with SQLITE_BUSY while statements remain; the
    // map itself is destroyed only after this body.
    statements_.clear();
    sqlite3_close(db_);
}

void Connection::check(int resultCode) const {
    if (resultCode == SQLITE_OK || resultCode == SQLITE_ROW || resultCode == SQLITE_DONE)
        return;
    // Code and message are the connection's latest, so check() must run before another SQLite call
    // replaces them.
    const int extended = sqlite3_extended_errcode(db_);
    throw SqliteError(extended ? extended : resultCode, sqlite3_errmsg(db_));
}

sqlite3_stmt* Connection::compile(std::string_view sql, const char** tail,
                                  std::vector<std::string>& writes) {
    sqlite3_stmt* handle = nullptr;
    // Set only around the prepare call and cleared before check() can throw, or it would keep
    // pointing to a list the caller has destroyed.
    collecting_ = &writes;
    const int result = sqlite3_prepare_v3(db_, sql.data(), int(sql.size()), 0, &handle, tail);
    collecting_ = nullptr;
    check(result);
    return handle;
}

Statement& Connection::prepare(std::string_view sql) {
    auto found = statements_.find(std::string(sql));
    if (found == statements_.end()) {
        std::vector<std::string> writes;
        const char* tail = nullptr;
        sqlite3_stmt* handle = compile(sql, &tail, writes);
        if (!handle)
            throw SqliteError(SQLITE_MISUSE, "empty statement: " + std::string(sql));
        found = statements_
                    .emplace(std::string(sql), std::unique_ptr<Statement>(
                                                   new Statement(*this, handle, std::move(writes))))
                    .first;
    }
    Statement& statement = *found->second;
    statement.reset();
    return statement;
}

void Connection::execute(std::string_view sql) {
    while (!sql.empty()) {
        std::vector<std::string> writes;
        const char* tail = nullptr;
        sqlite3_stmt* handle = compile(sql, &tail, writes);
        // Advances before the handle is tested, or a trailing comment would loop forever. For "A;
        // B" the first pass leaves " B", which is compiled only after A has run, so B may use a
        // table that A creates.
        sql.remove_prefix(std::size_t(tail - sql.data()));
        if (!handle) // white space or a comment
            continue;
        const std::unique_ptr<Statement> statement(new Statement(*this, handle, std::move(writes)));
        statement->execute();
    }
}

std::optional<qint64> Connection::queryInteger(std::string_view sql) {
    Statement& statement = prepare(sql);
    std::optional<qint64> value;
    if (statement.step() && !statement.isNull(0))
        value = statement.integer(0);
    // Ends the read that a returned row leaves open; the value has been copied out by now.
    statement.reset();
    return value;
}

std::optional<std::string> Connection::queryText(std::string_view sql) {
    Statement& statement = prepare(sql);
    std::optional<std::string> value;
    if (statement.step() && !statement.isNull(0))
        value = std::string(statement.text(0));
    statement.reset();
    return value;
}

bool Connection::inTransaction() const {
    return sqlite3_get_autocommit(db_) == 0;
}

void Connection::begin() {
    if (inTransaction())
        throw SqliteError(SQLITE_MISUSE, "a transaction is already open");
    // Takes the write lock now, so that waiting for another writer happens here and not at the
    // first write inside the transaction.
    execute("BEGIN IMMEDIATE");
}

void Connection::commit() {
    execute("COMMIT");
}

void Connection::rollback() noexcept {
    // sqlite3_exec() reports failure by its result, where execute() would throw out of a noexcept
    // function.
    if (inTransaction())
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    uncommitted_.clear();
}

int Connection::userVersion() {
    return int(queryInteger("PRAGMA user_version").value_or(0));
}

void Connection::setUserVersion(int version) {
    // The pragma takes no parameters; the text is built from an integer only.
    execute("PRAGMA user_version = " + std::to_string(version));
}

qint64 Connection::changes() const {
    return sqlite3_changes64(db_);
}

std::set<std::string> Connection::takeCommittedWrites() {
    return std::exchange(committed_, {});
}

void Connection::wrote(const std::vector<std::string>& tables) {
    uncommitted_.insert(tables.begin(), tables.end());
}

// COMMIT is a statement too: names from an INSERT inside a transaction stay in uncommitted_ until
// the COMMIT's own run ends here with autocommit back on.
void Connection::statementFinished() {
    // Outside a transaction a finished statement has committed what it wrote.
    if (!inTransaction()) {
        // merge() leaves behind the names that committed_ already holds, hence the clear.
        committed_.merge(uncommitted_);
        uncommitted_.clear();
    }
}

int Connection::authorize(void* self, int action, const char* first, const char* second,
                          const char* /*database*/, const char* /*trigger*/) {
    auto* connection = static_cast<Connection*>(self);
    // After a schema change SQLite may compile a cached statement again during a step; no list is
    // set then, and the one gathered first stands.
    if (!connection->collecting_)
        return SQLITE_OK;
    const char* table = nullptr;
    switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
    case SQLITE_DROP_TABLE:
        table = first;
        break;
    case SQLITE_ALTER_TABLE:
        // For this action SQLite passes the database name first and the table second.
        table = second;
        break;
    default:
        break;
    }
    // Skips SQLite's own tables, such as the schema table that CREATE TABLE inserts into.
    if (table && std::string_view(table).substr(0, 7) != "sqlite_")
        connection->collecting_->push_back(lowerCase(table));
    return SQLITE_OK;
}

void Connection::rolledBack(void* self) {
    // Also called when SQLite rolls back on its own. For a ROLLBACK statement it runs before
    // statementFinished(), which then finds nothing to move.
    static_cast<Connection*>(self)->uncommitted_.clear();
}

} // namespace zestrel::sqlite
