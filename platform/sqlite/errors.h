#pragma once

#include <stdexcept>
#include <string>

namespace zestrel::sqlite {

// A statement, the connection or opening the file failed. what() reads
// "SqliteError: <SQLite's message> (Code <extended result code>)".
class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message);

    // SQLite's extended result code (SQLITE_CONSTRAINT_PRIMARYKEY, SQLITE_CANTOPEN …).
    int code() const { return code_; }

private:
    int code_;
};

// The file was written by a newer version of the application: its schema version is above the
// one this build knows. The file is refused and left exactly as it is.
class SchemaTooNewError : public std::runtime_error {
public:
    SchemaTooNewError(int storedVersion, int knownVersion);

    int storedVersion() const { return storedVersion_; }
    int knownVersion() const { return knownVersion_; }

private:
    int storedVersion_;
    int knownVersion_;
};

} // namespace zestrel::sqlite
