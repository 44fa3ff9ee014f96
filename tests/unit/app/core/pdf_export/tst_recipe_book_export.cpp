/*
 * Runs the recipe export from start to finish against fakes: recipes come from two FakeSources,
 * the save path from a recording chooser, and notices land in a recording UI service. init()
 * resets them before each test, services() bundles pointers to them, and awaitTask() drives the
 * export to its end. The tests then compare what was asked, what was shown and what lies on disk.
 * Files are really written, into a temporary directory, so that a failing write can be forced with
 * FileSizeLimit.
 */
#include "core/pdf_export/recipe_book_export.h"
#include "core/pdf_export/replace_file.h"
#include "recipe_fixtures.h"
#include "supabase/errors.h"
#include "supabase/http_client.h"
#include "support/await_task.h"
#include "support/recording_ui_service.h"

#include <csignal>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/resource.h>

using namespace zestrel;
using namespace zestrel::testing;

namespace {

// Answers like a backend (and a cache) would: a list, or a thrown failure.
struct FakeSource {
    QList<Recipe> recipes;
    // Null means success. When set, it is rethrown after the family id has been recorded, so
    // askedFor counts failed calls too.
    std::exception_ptr failure;
    QStringList askedFor;

    std::function<QCoro::Task<QList<Recipe>>(QString)> function() {
        // Captures the source by pointer: a test may change recipes or failure after this, and the
        // source must outlive the returned function.
        return [this](QString familyId) -> QCoro::Task<QList<Recipe>> {
            askedFor.append(familyId);
            if (failure)
                std::rethrow_exception(failure);
            co_return recipes;
        };
    }
};

// A file that cannot be opened reads as empty, so a missing file fails a content check instead of
// ending the test program.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The QFile closes on return, so the bytes are in place before the export under test starts.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Writes past this many bytes fail in this process (EFBIG) for as long as it lives.
struct FileSizeLimit {
    rlimit previous{};
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process. Ignored, it lets the oversized write return an
        // error that the export can report. The signal stays ignored after the limit is lifted.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without privileges.
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &previous); }
};

} // namespace

class TestRecipeBookExport : public QObject {
    Q_OBJECT

private slots:
    void init();
    void savedOnlyAfterTheRename();
    void noFamilyDoesNothing();
    void emptyFamilyGivesNoticeAndNoDialog();
    void cancelledDialogEndsSilently();
    void unreachableBackendReadsTheCache();
    void failures_data();
    void failures();
    void failedWriteLeavesTheOldFile();

private:
    RecipeBookExportServices services();

    std::unique_ptr<QTemporaryDir> dir_;
    RecordingUiService ui_;
    services::RecordingFileChooser chooser_;
    FakeSource backend_;
    FakeSource cache_;
    QList<std::pair<int, int>> progress_;
};

// Qt Test calls this before each test function and before each row of failures().
void TestRecipeBookExport::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    ui_.notices.clear();
    chooser_ = {};
    // The sources differ in size, so the progress total tells which one was exported: 2 for the
    // backend, 1 for the cache.
    backend_ = {{bookRecipe("Brot"), bookRecipe("apple pie")}, nullptr, {}};
    cache_ = {{bookRecipe("Offline-Brot")}, nullptr, {}};
    progress_.clear();
}

RecipeBookExportServices TestRecipeBookExport::services() {
    return {{backend_.function(), cache_.function()}, &ui_, &chooser_, [this](int done, int total) {
                // progress_ is changed without a lock, so reports must arrive on the test object's
                // own thread.
                QVERIFY(QThread::currentThread() == thread());
                progress_.append({done, total});
            }};
}

void TestRecipeBookExport::savedOnlyAfterTheRename() {
    const QString path = dir_->filePath(QStringLiteral("buch.pdf"));
    writeFile(path, "older book");
    chooser_.saveAnswers.append(path);
    QByteArray atNotice;
    // Reads the target while the notice is being emitted. Had the notice come before the finished
    // file was in place, atNotice would hold "older book" and the PDF checks below would fail.
    const auto watching = connect(&ui_, &RecordingUiService::noticeShown, this,
                                  [&atNotice, path] { atNotice = readFile(path); });

    awaitTask(exportRecipesAsPdf(QStringLiteral("family-1"), services()));
    // The lambda refers to the local atNotice, while ui_ lives on into later tests.
    disconnect(watching);

    QCOMPARE(backend_.askedFor, QStringList{"family-1"});
    QVERIFY(cache_.askedFor.isEmpty());
    QCOMPARE(chooser_.saveRequests.size(), 1);
    QCOMPARE(chooser_.saveRequests[0].suggestedName, QStringLiteral("rezepte.pdf"));
    QCOMPARE(chooser_.saveRequests[0].types.size(), 1);
    QCOMPARE(chooser_.saveRequests[0].types[0].extensions, QStringList{"pdf"});
    QCOMPARE(ui_.notices, QStringList{"PDF gespeichert: " + path});
    QVERIFY(atNotice.startsWith("%PDF-"));
    QVERIFY(atNotice.trimmed().endsWith("%%EOF"));
    // A leftover temporary file would show up here as a second entry.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{"buch.pdf"});
    QCOMPARE(progress_.last(), (std::pair<int, int>{2, 2}));
}

void TestRecipeBookExport::noFamilyDoesNothing() {
    awaitTask(exportRecipesAsPdf(std::nullopt, services()));
    QVERIFY(backend_.askedFor.isEmpty());
    QVERIFY(ui_.notices.isEmpty());
    QVERIFY(chooser_.saveRequests.isEmpty());
}

void TestRecipeBookExport::emptyFamilyGivesNoticeAndNoDialog() {
    backend_.recipes.clear();
    awaitTask(exportRecipesAsPdf(QStringLiteral("family-1"), services()));
    QCOMPARE(ui_.notices, QStringList{"Keine Rezepte zum Exportieren vorhanden."});
    QVERIFY(chooser_.saveRequests.isEmpty());
}

void TestRecipeBookExport::cancelledDialogEndsSilently() {
    // No save answer is queued, which stands for a cancelled dialog.
    awaitTask(exportRecipesAsPdf(QStringLiteral("family-1"), services()));
    QCOMPARE(chooser_.saveRequests.size(), 1);
    QVERIFY(ui_.notices.isEmpty());
    QVERIFY(QDir(dir_->path()).isEmpty());
}

void TestRecipeBookExport::unreachableBackendReadsTheCache() {
    // A NetworkError is the failure that sends the export to the cache; compare the refused
    // request in failures_data().
    backend_.failure = std::make_exception_ptr(supabase::NetworkError("Verbindung abgelehnt"));
    const QString path = dir_->filePath(QStringLiteral("offline.pdf"));
    chooser_.saveAnswers.append(path);

    awaitTask(exportRecipesAsPdf(QStringLiteral("family-1"), services()));

    QCOMPARE(cache_.askedFor, QStringList{"family-1"});
    QCOMPARE(ui_.notices.size(), 1);
    QVERIFY(ui_.notices[0].startsWith("PDF gespeichert: " + path + " (ohne Verbindung zum Server"));
    // One of one: the total is taken from the cache's single recipe, not from the backend's two.
    QCOMPARE(progress_.last(), (std::pair<int, int>{1, 1}));
}

void TestRecipeBookExport::failures_data() {
    QTest::addColumn<std::exception_ptr>("backendFailure");
    QTest::addColumn<std::exception_ptr>("cacheFailure");
    QTest::addColumn<QString>("notice");

    const auto network = std::make_exception_ptr(supabase::NetworkError("Zeitüberschreitung"));
    // The cache would answer here, yet the notice must carry the backend's error: a refusal must
    // not be hidden behind stored recipes.
    QTest::newRow("backend refuses: no cache")
        << std::make_exception_ptr(
               supabase::PostgrestError("permission denied", "42501", {}, {}, 403))
        << std::exception_ptr()
        << "Export fehlgeschlagen: PostgrestError: permission denied (Code 42501, Status 403)";
    // The first error wins: "database is locked" from the cache must not replace the reason the
    // backend was out of reach.
    QTest::newRow("unreachable, cache fails too: the network's error")
        << network << std::make_exception_ptr(std::runtime_error("database is locked"))
        << "Export fehlgeschlagen: Exception: Zeitüberschreitung";
}

void TestRecipeBookExport::failures() {
    QFETCH(std::exception_ptr, backendFailure);
    QFETCH(std::exception_ptr, cacheFailure);
    QFETCH(QString, notice);
    backend_.failure = backendFailure;
    cache_.failure = cacheFailure;

    awaitTask(exportRecipesAsPdf(QStringLiteral("family-1"), services()));

    QCOMPARE(ui_.notices, QStringList{notice});
    // Loading comes before the dialog, so a failed load never asks for a path.
    QVERIFY(chooser_.saveRequests.isEmpty());
}

void TestRecipeBookExport::failedWriteLeavesTheOldFile() {
    const QString path = dir_->filePath(QStringLiteral("rezepte.pdf"));
    writeFile(path, "the older book");
    chooser_.saveAnswers.append(path);
    {
        // Large enough for the old file, too small for any book.
        const FileSizeLimit limit(512);
        // The limit covers the export alone and is lifted at the end of this block, before the
        // checks.
        awaitTask(exportRecipesAsPdf(QStringLiteral("family-1"), services()));
    }
    QCOMPARE(ui_.notices.size(), 1);
    QVERIFY2(ui_.notices[0].startsWith("Export fehlgeschlagen: Exception: Die Datei " + path +
                                       " konnte nicht geschrieben werden"),
             qPrintable(ui_.notices[0]));
    QCOMPARE(readFile(path), QByteArray("the older book"));
    // Nor is a temporary file left beside it.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{"rezepte.pdf"});

    // The same for a direct write into a missing directory.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             replaceFile(dir_->filePath(QStringLiteral("nirgends/a.pdf")), "x"));
}

QTEST_MAIN(TestRecipeBookExport)
#include "tst_recipe_book_export.moc"
