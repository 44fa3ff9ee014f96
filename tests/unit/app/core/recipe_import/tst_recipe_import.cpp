// The web import end to end: small pages served from loopback through the real network client,
// read into draft recipes, with the refusals that keep a page from reaching local files.

#include "core/error_text.h"
#include "core/recipe_import/recipe_import.h"
#include "support/await_task.h"
#include "support/page_server.h"
#include "web/network_web_client.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <QUuid>

using namespace zestrel;
using testing::awaitTask;

// The slots share one server, web client and photo, which initTestCase builds before any data
// function or test runs. The server answers from this thread's event loop, so a test has to keep
// that loop running while it waits, through awaitTask or a QTRY macro. Requests of all tests pile
// up in the same server, so a test that inspects them must pick out its own.
class TestRecipeImport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void importsPage_data();
    void importsPage();
    void refusesLocalFiles();
    void draftRecipe();
    void errorTextIsTheMessage();

    void fetchesPhoto_data();
    void fetchesPhoto();

    void command();

private:
    // Fills in the addresses known only at run time. It dereferences server_, so it can't be
    // called before initTestCase; the text is a copy because replace changes it in place.
    QString expand(QString text) const;
    QString writeTemporary(const QString& name, const QByteArray& bytes);

    // Served as /images/photo.png and compared byte for byte with what the import fetched.
    QByteArray photo_;
    std::unique_ptr<testing::PageServer> server_;
    std::shared_ptr<web::WebClient> web_;
    QString closedOrigin_;
    QTemporaryDir temporary_;
};

namespace {

const QString dataDirectory = QStringLiteral(ZESTREL_IMPORT_DATA);

// A missing file ends the whole program, since without cases importsPage would have nothing to
// check.
Json readCases() {
    QFile file(dataDirectory + QStringLiteral("/cases.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cases.json missing");
    return Json::parse(file.readAll().toStdString());
}

// Rethrows the stored exception to get its type back. A RecipeImportException gives its bare
// message; any other standard exception gets a prefix, so it can't pass for the message a case
// expects.
QString failureOf(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const RecipeImportException& failure) {
        return failure.message();
    } catch (const std::exception& other) {
        return QStringLiteral("unexpected: ") + QString::fromUtf8(other.what());
    }
}

} // namespace

QString TestRecipeImport::expand(QString text) const {
    return text.replace(QLatin1String("{{origin}}"), server_->origin())
        .replace(QLatin1String("{{closed}}"), closedOrigin_);
}

// The file goes away with temporary_, and a second call with the same name overwrites the first.
QString TestRecipeImport::writeTemporary(const QString& name, const QByteArray& bytes) {
    const QString path = temporary_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void TestRecipeImport::initTestCase() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QBuffer buffer(&photo_);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(image.save(&buffer, "PNG"));

    server_ = std::make_unique<testing::PageServer>(dataDirectory, photo_);
    QVERIFY(server_->listen());
    web_ = std::make_shared<web::NetworkWebClient>(std::chrono::seconds(2));

    // A port nobody listens on any more.
    QTcpServer closed;
    // No port is named, so the system picks a free one. The listener dies at the end of this
    // function, after its port was noted, and connections to closedOrigin_ are then refused.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    closedOrigin_ = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
}

void TestRecipeImport::importsPage_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("draft");
    QTest::addColumn<QString>("error");

    // A case gives either a complete address, with placeholders, or a path on the test server with
    // an optional content type.
    for (const Json& row : readCases()) {
        QString address;
        if (row.contains("address")) {
            address = expand(QString::fromStdString(row["address"].get<std::string>()));
        } else {
            // The type is percent-encoded so that it stays one query value: "text/html;
            // charset=utf-8" becomes "text%2Fhtml%3B%20charset%3Dutf-8".
            address = server_->origin() + QString::fromStdString(row["path"].get<std::string>());
            if (row.contains("type"))
                address += QStringLiteral("?type=") +
                           QString::fromUtf8(QUrl::toPercentEncoding(
                               QString::fromStdString(row["type"].get<std::string>())));
        }
        // Expanding the dumped text reaches placeholders at any depth of the expected draft,
        // without walking the JSON.
        const QByteArray draft = row.contains("draft")
                                     ? expand(QString::fromStdString(row["draft"].dump())).toUtf8()
                                     : QByteArray();
        // An empty error means that the import has to succeed; importsPage decides by this column
        // alone.
        const QString error = QString::fromStdString(row.value("error", std::string()));
        QTest::newRow(row["name"].get<std::string>().c_str()) << address << draft << error;
    }
}

void TestRecipeImport::importsPage() {
    QFETCH(QString, address);
    QFETCH(QByteArray, draft);
    QFETCH(QString, error);

    try {
        const RecipeImportResult result =
            awaitTask(importRecipeFromUrl(web_, address, QStringLiteral("familie-1")));
        QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("expected failure: ") + error));
        const Json actual = recipeImportJson(result);
        const Json wanted = Json::parse(draft.toStdString());
        // Only the keys named by the case are compared, so a case may leave out fields it doesn't
        // care about. Dumps are compared as text, which shows both values on a mismatch and keeps
        // 2 and 2.0 apart.
        for (const auto& [key, expected] : wanted.items())
            QCOMPARE(QString::fromStdString(actual[key].dump()),
                     QString::fromStdString(expected.dump()));
    } catch (...) {
        // A failure in a case without an expected error is reported with its own text; otherwise
        // the message must match exactly.
        const QString failure = failureOf(std::current_exception());
        QVERIFY2(!error.isEmpty(), qPrintable(failure));
        QCOMPARE(failure, error);
    }
}

// A page must never make the import read a file: each of these addresses would work if the
// network layer were asked.
void TestRecipeImport::refusesLocalFiles() {
    // The copy is a real fixture page that exists on disk, so a missing file can't be the cause of
    // the failure.
    QFile source(dataDirectory + QStringLiteral("/graph.html"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QString page = writeTemporary(QStringLiteral("rezept.html"), source.readAll());
    const QString refused = QStringLiteral("Seite konnte nicht erreicht werden: Adressen mit "
                                           "„file:“ werden nicht geladen, nur http und https");
    // The file address is tried directly and as the target of a redirect from an http page. Both
    // must give the same message, so the scheme has to be checked again after each redirect.
    for (const QString& address :
         {QUrl::fromLocalFile(page).toString(),
          server_->origin() + QStringLiteral("/redirect?to=") +
              QString::fromLatin1(QUrl::toPercentEncoding(QUrl::fromLocalFile(page).toString()))}) {
        try {
            awaitTask(importRecipeFromUrl(web_, address, QStringLiteral("familie-1")));
            QFAIL(qPrintable(QStringLiteral("read a local file through ") + address));
        } catch (const RecipeImportException& failure) {
            QCOMPARE(failure.message(), refused);
        }
    }
}

void TestRecipeImport::draftRecipe() {
    // The two clock readings bracket the import, so the creation time can be checked without
    // knowing it exactly.
    const QDateTime before = QDateTime::currentDateTime();
    const RecipeImportDraft draft = awaitTask(importRecipeDraft(
        web_, server_->origin() + QStringLiteral("/pages/sections.html"), QStringLiteral("fam-7")));
    const QDateTime after = QDateTime::currentDateTime();

    const Recipe& recipe = draft.recipe;
    const QUuid id(recipe.id());
    QVERIFY(!id.isNull());
    QCOMPARE(id.version(), QUuid::Random);
    QCOMPARE(recipe.familyId(), QStringLiteral("fam-7"));
    QVERIFY(recipe.createdAt() >= before && recipe.createdAt() <= after);
    QCOMPARE(recipe.updatedAt(), recipe.createdAt());
    QCOMPARE(recipe.createdAt().timeSpec(), Qt::LocalTime);
    QVERIFY(!recipe.photoPath() && !recipe.createdBy() && !recipe.caloriesKcal() &&
            !recipe.proteinG() && !recipe.carbsG() && !recipe.fatG() && !recipe.prepTimeMinutes());
    QCOMPARE(draft.photo, std::optional<QByteArray>(photo_));

    // The page request names the app; the photo request adds nothing of its own.
    const auto requests = server_->requests();
    // Searched from the end, because earlier tests may have requested the same page and the newest
    // request is the one meant here.
    const auto pageRequest = std::find_if(requests.rbegin(), requests.rend(), [](const auto& r) {
        return r.target == "/pages/sections.html";
    });
    QVERIFY(pageRequest != requests.rend());
    QCOMPARE(pageRequest->headers.value("user-agent"),
             QByteArray("Mozilla/5.0 (compatible; Zestrel/1.0)"));
    // The photo's address comes out of the page, so its request follows the page's. The list is a
    // copy taken before the second import below and doesn't grow with it.
    QCOMPARE(requests.last().target, QByteArray("/images/photo.png"));
    QVERIFY(requests.last().headers.value("user-agent") !=
            QByteArray("Mozilla/5.0 (compatible; Zestrel/1.0)"));

    // Two imports of one page are two drafts.
    const RecipeImportDraft again = awaitTask(importRecipeDraft(
        web_, server_->origin() + QStringLiteral("/pages/title-empty.html"), QStringLiteral("f")));
    QVERIFY(again.recipe.id() != recipe.id());
    QVERIFY(!again.photo);
}

void TestRecipeImport::errorTextIsTheMessage() {
    QCOMPARE(errorText(RecipeImportException(QStringLiteral("Ungültige URL"))),
             QStringLiteral("Ungültige URL"));
}

void TestRecipeImport::fetchesPhoto_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("photo");

    const QString origin = server_->origin();
    // Holds the same valid PNG as the server's photo, so reading it would yield a photo and fail
    // the row.
    const QString file =
        QUrl::fromLocalFile(writeTemporary(QStringLiteral("photo.png"), photo_)).toString();
    QTest::newRow("image") << origin + QStringLiteral("/images/photo.png") << true;
    // The target decodes to /images/photo.png without a host, so the client must resolve it
    // against the redirecting address.
    QTest::newRow("redirect to the image")
        << origin + QStringLiteral("/redirect?to=%2Fimages%2Fphoto.png") << true;
    QTest::newRow("status 200 with an HTML page")
        << origin + QStringLiteral("/images/error.jpg") << false;
    QTest::newRow("status 404") << origin + QStringLiteral("/status/404") << false;
    QTest::newRow("over 20 MB") << origin + QStringLiteral("/images/huge.png") << false;
    // The server never finishes this answer, so the row ends only when the client gives up.
    QTest::newRow("stalled") << origin + QStringLiteral("/slow") << false;
    QTest::newRow("connection refused") << closedOrigin_ + QStringLiteral("/photo.png") << false;
    QTest::newRow("relative address") << QStringLiteral("/images/photo.png") << false;
    QTest::newRow("empty address") << QString() << false;
    QTest::newRow("local file") << file << false;
    QTest::newRow("redirect to a local file")
        << origin + QStringLiteral("/redirect?to=") +
               QString::fromLatin1(QUrl::toPercentEncoding(file))
        << false;
    QTest::newRow("data address") << QStringLiteral("data:image/png;base64,") +
                                         QString::fromLatin1(photo_.toBase64())
                                  << false;
}

void TestRecipeImport::fetchesPhoto() {
    QFETCH(QString, address);
    QFETCH(bool, photo);

    // Every failure row expects an empty optional; an exception would fail the test, as nothing
    // here catches it.
    const std::optional<QByteArray> bytes = awaitTask(fetchRecipePhoto(web_, address));
    QCOMPARE(bytes.has_value(), photo);
    if (photo)
        QCOMPARE(*bytes, photo_);
}

// The command prints what the screen would get, one JSON line per page, and fails with the
// screen's message.
void TestRecipeImport::command() {
    QProcess process;
    const QString page = dataDirectory + QStringLiteral("/title-list.html");
    // One run takes a plain file path, a web page and a file: address. The plain path is read,
    // while the file: address is refused as in refusesLocalFiles.
    process.start(QStringLiteral(ZESTREL_IMPORT_EXE),
                  {page, server_->origin() + QStringLiteral("/pages/text-lines.html"),
                   QStringLiteral("file:///etc/passwd")});
    // The server answers from this thread's event loop.
    QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 60000);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // One refused address is enough for exit code 1, though the other two pages are still printed.
    QCOMPARE(process.exitCode(), 1);

    // Trimming drops the final newline, which would otherwise add an empty third line.
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const Json fromFile = Json::parse(lines[0].toStdString());
    QCOMPARE(fromFile["source"], page.toStdString());
    QCOMPARE(fromFile["title"], "Reissalat");
    QCOMPARE(fromFile["servings"], 2);
    // Resolved against the file, like a page's against its address.
    QCOMPARE(fromFile["image"], "file:///images/photo.png");
    const Json fromWeb = Json::parse(lines[1].toStdString());
    QCOMPARE(fromWeb["title"], "Bananen-Smoothie");
    QCOMPARE(fromWeb["steps"].size(), 3u);
    QCOMPARE(fromWeb["categories"], Json::array({"Getränk"}));
    QCOMPARE(fromWeb["ingredients"][1], Json({{"name", "Milch"}, {"amount", "300ml"}}));

    // The error output names the address before the message, so a caller can tell which of several
    // pages failed.
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()).trimmed(),
             QStringLiteral("file:///etc/passwd: Seite konnte nicht erreicht werden: Adressen mit "
                            "„file:“ werden nicht geladen, nur http und https"));
}

// A core application is enough: QImage encodes PNG without a GUI, and the sockets and the child
// process need just an event loop.
QTEST_GUILESS_MAIN(TestRecipeImport)
#include "tst_recipe_import.moc"
