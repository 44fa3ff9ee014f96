/*
 * Runs the client's storage calls against a real backend process: upload, replace, sign, download
 * and remove, then the refusals. Each Person is a user with an HTTP client and session of their
 * own, so an owner and a stranger can act side by side in one test. Calls through photos() go
 * through the SupabaseClient, while fetch() sends a bare request over the same HTTP client to see
 * what a signed address gives on its own. One backend serves the whole run, so tests keep apart by
 * making fresh users, families and paths.
 */
#include "scripted_http_client.h" // QCOMPARE_JSON
#include "wait_for.h"

#include <backend_process.h>
#include <QTest>
#include <QUuid>
#include <supabase/errors.h>
#include <supabase/network_http_client.h>
#include <supabase/supabase_client.h>

using namespace zestrel::supabase;
namespace sbt = zestrel::supabase::testing;
using zestrel::testing::BackendProcess;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Handed to the backend at start and used again by refusals_data() for the size just over it, so
// both sides follow this one number.
constexpr int uploadLimitMb = 1;

struct Person {
    std::shared_ptr<NetworkHttpClient> http = std::make_shared<NetworkHttpClient>(20s);
    std::unique_ptr<SupabaseClient> client;

    // An empty name gives an initialized client without a user, which the "nobody" row needs.
    explicit Person(const BackendProcess& backend, const QString& name = {}) {
        SupabaseClientOptions options;
        options.httpClient = http;
        options.sessionStorage = std::make_shared<MemorySessionStorage>();
        client = std::make_unique<SupabaseClient>(QUrl(backend.url()), backend.anonKey(), options);
        sbt::waitFor(client->initialize());
        if (name.isEmpty())
            return; // stays signed out
        // "Olga" becomes "olga-" plus ten hex digits. The random part is needed because each
        // refusals row signs up another Olga on the same backend.
        const QString email = name.toLower() + QLatin1Char('-') +
                              QUuid::createUuid().toString(QUuid::Id128).left(10) +
                              QStringLiteral("@example.org");
        sbt::waitFor(
            client->auth().signUp(email, "geheim123", Json{{"display_name", name.toStdString()}}));
    }

    // The function answers with a bare JSON string, the new family's id; get() throws if it is
    // anything else.
    QString createFamily() const {
        return QString::fromStdString(
            sbt::waitFor(
                client->rpc("create_family", Json{{"family_name", "Familie Foto"}}).execute())
                .get<std::string>());
    }
    StorageBucket photos() const { return client->storage().from("recipe-photos"); }

    // A plain GET without any header, as a browser or the photo cache fetches it.
    HttpResponse fetch(const QUrl& url) const {
        // Sent past the SupabaseClient, so the token in the address is all the server gets to
        // decide by.
        HttpRequest request;
        request.url = url;
        return sbt::waitFor(http->send(request));
    }
};

// The family id comes first, and the tests expect paths below it to be closed to outsiders. The
// UUID makes each call's path new, even for the same family and file name.
QString recipePath(const QString& family, const QString& file = QStringLiteral("photo.jpg")) {
    return family + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) +
           QLatin1Char('/') + file;
}

// Turns an expected refusal into a value to compare. Other exception types pass through, and a
// call that succeeds ends in the runtime_error, so a missing refusal can't go unnoticed.
template <typename Call> StorageError storageFailure(Call call) {
    try {
        call();
    } catch (const StorageError& error) {
        return error;
    }
    throw std::runtime_error("expected a StorageError");
}

} // namespace

class TestStorageBackend : public QObject {
    Q_OBJECT

    BackendProcess backend_{{QStringLiteral("--max-upload-mb"), QString::number(uploadLimitMb)}};

private slots:
    void initTestCase() { QVERIFY2(backend_.start(), qPrintable(backend_.error())); }
    void cleanupTestCase() { backend_.stop(); }

    void uploadReplaceAndSignedDownload();
    void refusals_data();
    void refusals();
    void signedAddressesAreCheckedByTheServer();
};

void TestStorageBackend::uploadReplaceAndSignedDownload() {
    Person owner(backend_, "Olga");
    const QString path = recipePath(owner.createFamily());
    const QByteArray first(3000, 'a');
    // The length is given because the literal holds a NUL, at which QByteArray would otherwise
    // stop. The 5002 bytes show that binary data survives and that the new content is longer than
    // the old.
    const QByteArray second = QByteArray(5000, 'b') + QByteArray("\0\xff", 2);

    const UploadResult uploaded = sbt::waitFor(owner.photos().upload(path, first));
    QCOMPARE(uploaded.path, path);
    QCOMPARE(uploaded.fullPath, "recipe-photos/" + path);
    // QUuid is null for text it can't parse, so this checks the form of the id.
    QVERIFY(!QUuid(uploaded.id).isNull());

    // Without replacing, the path is taken; with it, the object is replaced in place.
    const auto taken = storageFailure([&] { sbt::waitFor(owner.photos().upload(path, first)); });
    QCOMPARE(taken.statusCode(), QString("409"));
    QCOMPARE(taken.code(), QString("KeyAlreadyExists"));
    FileOptions replace;
    replace.upsert = true;
    // The same id as before shows that the object was kept and not deleted and made anew.
    QCOMPARE(sbt::waitFor(owner.photos().upload(path, second, replace)).id, uploaded.id);

    const QUrl url = sbt::waitFor(owner.photos().createSignedUrl(path, 60));
    QVERIFY2(url.toString().startsWith(backend_.url() + "/storage/v1/object/sign/recipe-photos/" +
                                       path + "?token="),
             qPrintable(url.toString()));
    const HttpResponse fetched = owner.fetch(url);
    QCOMPARE(fetched.status, 200);
    QCOMPARE(fetched.body, second);
    // The test set neither header: image/jpeg is expected for photo.jpg, and an hour of caching
    // when the options name no other time.
    QCOMPARE(fetched.header("content-type"), QByteArray("image/jpeg"));
    QCOMPARE(fetched.header("cache-control"), QByteArray("max-age=3600"));

    QCOMPARE(sbt::waitFor(owner.photos().download(path)), second);
    QCOMPARE(sbt::waitFor(owner.photos().remove({path})), QStringList{path});
    const auto gone = storageFailure([&] { sbt::waitFor(owner.photos().download(path)); });
    QCOMPARE(gone.statusCode(), QString("404"));
    QCOMPARE(gone.message(), QString("Object not found"));
}

// Writes by outsiders expect 403, while signing and downloading expect 404, the same answer as for
// a photo that doesn't exist. Rows that send no content carry 0 bytes.
void TestStorageBackend::refusals_data() {
    QTest::addColumn<QString>("who");
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("statusCode");
    QTest::addColumn<QString>("code");

    const int limit = uploadLimitMb * 1024 * 1024;
    QTest::newRow("another family's member uploads") << "stranger"
                                                     << "upload" << 100 << "403"
                                                     << "AccessDenied";
    QTest::newRow("another family's member replaces") << "stranger"
                                                      << "replace" << 100 << "403"
                                                      << "AccessDenied";
    QTest::newRow("another family's member signs") << "stranger"
                                                   << "sign" << 0 << "404"
                                                   << "NoSuchKey";
    QTest::newRow("another family's member downloads") << "stranger"
                                                       << "download" << 0 << "404"
                                                       << "NoSuchKey";
    QTest::newRow("signed out uploads") << "nobody"
                                        << "upload" << 100 << "403"
                                        << "AccessDenied";
    // The owner may write here, so only the size can be the reason: 1 * 1024 * 1024 + 1 = 1048577
    // bytes.
    QTest::newRow("upload over the limit") << "owner"
                                           << "replace" << limit + 1 << "413"
                                           << "EntityTooLarge";
}

void TestStorageBackend::refusals() {
    QFETCH(QString, who);
    QFETCH(QString, call);
    QFETCH(int, bytes);
    QFETCH(QString, statusCode);
    QFETCH(QString, code);

    Person owner(backend_, "Olga");
    const QString family = owner.createFamily();
    const QString path = recipePath(family);
    const QByteArray stored("gespeichert");
    // Stored first so that replace, sign and download aim at a real object; otherwise a 404 would
    // say nothing about access.
    sbt::waitFor(owner.photos().upload(path, stored));

    const Person stranger(backend_, who == "stranger" ? QStringLiteral("Fremd") : QString());
    // With a family of their own, the stranger is refused for being in the wrong family, not for
    // having none.
    if (who == "stranger")
        stranger.createFamily();
    const Person& actor = who == "owner" ? owner : stranger;
    // A plain upload needs a free path, or the 409 for a taken one could hide the 403.
    const QString target = call == "upload" ? recipePath(family) : path;

    FileOptions replace;
    replace.upsert = true;
    const auto error = storageFailure([&] {
        // The last branch takes any other word, so a new kind of call in the data needs its own
        // branch or it runs as a download.
        if (call == "upload")
            sbt::waitFor(actor.photos().upload(target, QByteArray(bytes, 'x')));
        else if (call == "replace")
            sbt::waitFor(actor.photos().upload(target, QByteArray(bytes, 'x'), replace));
        else if (call == "sign")
            sbt::waitFor(actor.photos().createSignedUrl(target, 60));
        else
            sbt::waitFor(actor.photos().download(target));
    });
    QCOMPARE(error.statusCode(), statusCode);
    QCOMPARE(error.code(), code);
    QVERIFY(!error.message().isEmpty());
    // A refused write leaves the stored photo as it was.
    QCOMPARE(sbt::waitFor(owner.photos().download(path)), stored);
}

void TestStorageBackend::signedAddressesAreCheckedByTheServer() {
    Person owner(backend_, "Olga");
    const QString family = owner.createFamily();
    const QString path = recipePath(family);
    const QString other = recipePath(family);
    // Different contents, so a fetched body tells which object was served.
    sbt::waitFor(owner.photos().upload(path, "eins"));
    sbt::waitFor(owner.photos().upload(other, "zwei"));

    // A signature names one object: moved onto another path it is refused.
    const QUrl url = sbt::waitFor(owner.photos().createSignedUrl(path, 60));
    QUrl moved = url;
    // Only the path changes; the query with the token made for the first photo stays.
    moved.setPath(url.path().replace(path, other));
    const HttpResponse wrongObject = owner.fetch(moved);
    QCOMPARE(wrongObject.status, 400);
    QCOMPARE_JSON(Json::parse(wrongObject.body.toStdString()).at("code"), Json("InvalidSignature"));
    QCOMPARE(owner.fetch(url).body, QByteArray("eins"));

    // Expired, it is refused.
    const QUrl shortLived = sbt::waitFor(owner.photos().createSignedUrl(path, 1));
    // Well over the one second of validity, so rounding to whole seconds can't keep the token
    // alive.
    QTest::qWait(2100);
    const HttpResponse expired = owner.fetch(shortLived);
    QCOMPARE(expired.status, 400);
    QCOMPARE_JSON(Json::parse(expired.body.toStdString()).at("code"), Json("InvalidJWT"));
}

QTEST_GUILESS_MAIN(TestStorageBackend)
#include "test_storage_backend.moc"
