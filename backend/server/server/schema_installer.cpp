/*
 * Runs the prelude script, then walks the bundled migrations in name order and skips those whose
 * version is already in the migrations table. A failure ends the run by exception, and migrations
 * finished before it stay applied.
 */
#include "server/schema_installer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

namespace zestrel::backend {

namespace {

QByteArray readResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing resource " + path.toStdString());
    return file.readAll();
}

} // namespace

QStringList SchemaInstaller::install(PgConnection& superuser) const {
    superuser.execScript(readResource(QStringLiteral(":/zestrel-backend/sql/prelude.sql")));
    QStringList applied;
    QDir migrations(QStringLiteral(":/zestrel-backend/migrations"));
    const auto files = migrations.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        // The version is the text before the first underscore: "0012_add_tags.sql" gives "0012".
        // Two files must not share it, or the second would count as done.
        const QByteArray version = QFileInfo(file).completeBaseName().section(u'_', 0, 0).toUtf8();
        const auto done = superuser.exec(
            "select 1 from supabase_migrations.schema_migrations where version = $1", {version});
        if (done.rows() > 0)
            continue;
        const QByteArray sql = readResource(migrations.filePath(file));
        // Script and record commit together, so a failed migration leaves no record and is tried
        // again next time.
        inTransaction(superuser, [&] {
            superuser.execScript(sql);
            superuser.exec("insert into supabase_migrations.schema_migrations (version, name) "
                           "values ($1, $2)",
                           {version, QFileInfo(file).completeBaseName().toUtf8()});
        });
        applied << file;
    }
    return applied;
}

} // namespace zestrel::backend
