#include "data/local/app_database.h"
#include "recipe_backend_fixture.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

using namespace zestrel;
using namespace zestrel::testing;
using Json = nlohmann::ordered_json;

namespace {

constexpr int recipeCount = 5000;

Json backendRecipe(const QString& family, int n) {
    Json ingredients = Json::array();
    for (int i = 1; i <= 8; ++i)
        ingredients.push_back(
            {{"name", "Zutat " + std::to_string(i)}, {"amount", std::to_string(i * 50) + " g"}});
    return {{"family_id", family.toStdString()},
            {"title", "Neu " + std::to_string(n)},
            {"ingredients", ingredients},
            {"steps", {"Alles vorbereiten und gut mischen.", "Backen, bis es duftet."}},
            {"categories", {"Dessert"}}};
}

Recipe cachedRecipe(const QString& family, const QString& id, const QString& title) {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(1700000000);
    return Recipe({.id = id,
                   .familyId = family,
                   .title = title,
                   .ingredients = {Ingredient("Alte Zutat", "1 Prise")},
                   .steps = {QString(1000, QLatin1Char('s'))},
                   .createdAt = at,
                   .updatedAt = at});
}

// The family's ids in the file, read with the plain C interface after the crash; "integrity"
// holds what SQLite's own check says.
struct FileState {
    QSet<QString> ids;
    QSet<QString> otherIds;
    QString integrity;
};

FileState readFile(const QString& path, const QString& family) {
    FileState state;
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    const auto query = [&](const char* sql, auto&& row) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, family.toUtf8().constData(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW)
            row(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))),
                QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))));
        sqlite3_finalize(statement);
    };
    query("PRAGMA integrity_check",
          [&](const QString& text, const QString&) { state.integrity += text; });
    query("SELECT id, family_id FROM cached_recipes", [&](const QString& id, const QString& of) {
        (of == family ? state.ids : state.otherIds).insert(id);
    });
    sqlite3_close(db);
    return state;
}

enum class Outcome { OldSet, NewSet, Mix };

} // namespace

// A full sync of 5,000 recipes is killed while it writes the cache: the file then holds the
// family's old rows or its new ones, never a mix, and nothing of the other families changes.
class TestRecipeSyncCrash : public QObject {
    Q_OBJECT

    TestBackend backend_;
    QTemporaryDir dir_;
    QString email_;
    QString family_;
    QSet<QString> newIds_;
    QSet<QString> oldIds_;
    QString seeded_;
    int runs_ = 0;

    // Runs the sync on a copy of the seeded cache and kills it `killAfterMs` after the backend's
    // answer arrived (never when negative). Returns what the file holds afterwards; `cacheMs`
    // gets the time from the answer to the end of the process.
    Outcome runChild(qint64 killAfterMs, qint64* cacheMs = nullptr);

private slots:
    void initTestCase();
    void killedSyncLeavesOldOrNewSet();
};

void TestRecipeSyncCrash::initTestCase() {
    QVERIFY2(backend_.start(), qPrintable(backend_.error()));
    const auto client = standaloneClient(backend_, std::make_shared<RequestLog>());
    email_ = uniqueEmail("absturz");
    awaitTask(client->auth().signUp(email_, testPassword));
    family_ = QString::fromStdString(
        awaitTask(client->rpc("create_family", {{"family_name", "Familie Absturz"}}).execute())
            .get<std::string>());
    for (int start = 0; start < recipeCount; start += 500) {
        Json rows = Json::array();
        for (int n = start; n < start + 500; ++n)
            rows.push_back(backendRecipe(family_, n));
        const Json ids = awaitTask(client->from("recipes").insert(rows).select("id").execute());
        for (const Json& row : ids)
            newIds_.insert(QString::fromStdString(row.at("id").get<std::string>()));
    }
    QCOMPARE(newIds_.size(), recipeCount);

    // The cache before: an older set of the family, and another family's rows.
    seeded_ = dir_.filePath("seeded.sqlite");
    QList<Recipe> old;
    for (int n = 0; n < recipeCount; ++n) {
        const QString id = QStringLiteral("alt-%1").arg(n, 4, 10, QLatin1Char('0'));
        old << cachedRecipe(family_, id, "Alt " + QString::number(n));
        oldIds_.insert(id);
    }
    AppDatabase db(seeded_);
    awaitTask(db.replaceAllForFamily(family_, old));
    awaitTask(db.replaceAllForFamily("andere", {cachedRecipe("andere", "fremd", "Fremd")}));
}

Outcome TestRecipeSyncCrash::runChild(qint64 killAfterMs, qint64* cacheMs) {
    const QString path = dir_.filePath(QStringLiteral("run-%1.sqlite").arg(++runs_));
    if (!QFile::copy(seeded_, path))
        qFatal("cannot copy the seeded cache");

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(ZESTREL_SYNC_CHILD),
                {backend_.url(), QString::fromUtf8(backend_.anonKey()), email_, testPassword,
                 family_, path});
    QElapsedTimer sinceAnswer;
    QByteArray output;
    while (child.state() != QProcess::NotRunning || child.bytesAvailable() > 0) {
        child.waitForReadyRead(1);
        output += child.readAllStandardOutput();
        if (!sinceAnswer.isValid() && output.contains("answered"))
            sinceAnswer.start();
        if (killAfterMs >= 0 && sinceAnswer.isValid() && sinceAnswer.elapsed() >= killAfterMs) {
            child.kill(); // SIGKILL: no clean-up of any kind
            child.waitForFinished(60000);
            break;
        }
    }
    if (cacheMs)
        *cacheMs = sinceAnswer.isValid() ? sinceAnswer.elapsed() : -1;
    if (killAfterMs < 0 && !output.contains("synced"))
        qWarning("the sync did not finish: %s", output.constData());

    const FileState state = readFile(path, family_);
    if (state.integrity != QLatin1String("ok") || state.otherIds != QSet<QString>{"fremd"})
        return Outcome::Mix;
    if (state.ids == oldIds_)
        return Outcome::OldSet;
    return state.ids == newIds_ ? Outcome::NewSet : Outcome::Mix;
}

void TestRecipeSyncCrash::killedSyncLeavesOldOrNewSet() {
    // Not killed: the new set, and how long the part after the backend's answer takes (parsing
    // the list, replacing the rows, closing).
    qint64 cacheMs = 0;
    QCOMPARE(runChild(-1, &cacheMs), Outcome::NewSet);
    QVERIFY(cacheMs > 0);

    // Killed at points spread over that time: most land inside the replace's transaction.
    int old = 0;
    for (const double share : {0.1, 0.3, 0.5, 0.7, 0.9}) {
        const Outcome outcome = runChild(qint64(double(cacheMs) * share));
        QVERIFY2(outcome != Outcome::Mix,
                 qPrintable(QStringLiteral("a mix after a kill at %1 %").arg(share * 100)));
        old += outcome == Outcome::OldSet ? 1 : 0;
    }
    QVERIFY2(old > 0, "no kill landed before the commit");

    // The app opens a killed file again as it is.
    AppDatabase reopened(dir_.filePath(QStringLiteral("run-2.sqlite")));
    qsizetype shown = -1;
    const auto live = reopened.watchRecipesForFamily(
        family_, [&](QList<Recipe> list) { shown = list.size(); }, {});
    QVERIFY(QTest::qWaitFor([&] { return shown >= 0; }, 20000));
    QCOMPARE(shown, recipeCount);
}

QTEST_GUILESS_MAIN(TestRecipeSyncCrash)
#include "tst_recipe_sync_crash.moc"
