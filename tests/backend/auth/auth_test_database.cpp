/*
 * Builds a scratch PostgreSQL cluster in a temporary folder, runs the prelude and then each
 * migration in file-name order, and notes whether they created a profiles table.
 */
#include "auth_test_database.h"

#include "db/pg_connection.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace zestrel::testing {

namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

} // namespace

AuthTestDatabase::AuthTestDatabase() {
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder");
    // When the tests run as root the cluster runs as `postgres`, which must reach its folder.
    QFile::setPermissions(dir_.path(),
                          QFile::permissions(dir_.path()) | QFile::ExeGroup | QFile::ExeOther);
    cluster_ = std::make_unique<backend::PostgresCluster>(dir_.filePath(QStringLiteral("cluster")));
    cluster_->start();

    const QDir source(QStringLiteral(ZESTREL_SOURCE_DIR));
    backend::PgConnection db(conninfo());
    db.execScript(readFile(source.filePath(QStringLiteral("backend/server/sql/prelude.sql"))));
    const QDir migrations(source.filePath(QStringLiteral("backend/supabase/migrations")));
    for (const QString& name :
         migrations.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
        db.execScript(readFile(migrations.filePath(name)));
    // to_regclass gives null for a missing table instead of raising an error, so the query answers
    // t or f either way.
    hasProfiles_ = db.exec("select to_regclass('public.profiles') is not null").value(0, 0) == "t";
}

// Members go in reverse order of declaration, so the cluster object is destroyed before the
// temporary folder that holds its files.
AuthTestDatabase::~AuthTestDatabase() = default;

} // namespace zestrel::testing
