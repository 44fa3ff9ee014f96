/*
 * Checks how photos are uploaded, signed, downloaded and kept in a cache directory, mostly against
 * a test backend that is started once for the whole class. Where a certain download status is
 * needed, a scripted HTTP client answers instead. The tests that read or write photos use a
 * temporary directory as cache and sign up new accounts, so they share nothing but the backend.
 * What went over the wire is read from a person's request log, which has to be cleared after the
 * setup steps, because sign-up, family creation and uploads are logged there too.
 */
#include "core/error_text.h"
#include "data/repositories/photo_repository.h"
#include "supabase/errors.h"
#include "support/app_fixture.h"

#include <nlohmann/json.hpp>
#include <QDir>
#include <QScopeGuard>
#include <QSemaphore>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtTest>

using namespace zestrel;
using namespace zestrel::testing;
using Json = nlohmann::ordered_json;

namespace {

// Someone with a backend client of their own whose requests are logged.
struct Person {
    // Shared with the client made in the constructor, so a test can read and clear the log while
    // the client goes on writing to it.
    std::shared_ptr<RequestLog> log = std::make_shared<RequestLog>();
    std::unique_ptr<supabase::SupabaseClient> client;

    // Blocks until the sign-up is answered, so the client has an account before a test first uses
    // it. The address is made unique because several tests sign up under the same name.
    Person(const TestBackend& backend, const QString& name) {
        client = standaloneClient(backend, log);
        awaitTask(client->auth().signUp(uniqueEmail(name), testPassword,
                                        Json{{"display_name", name.toStdString()}}));
    }
    // The call answers with a bare JSON string, the id of the new family, which the tests use as
    // the first part of a photo path. Any other kind of answer makes get() throw.
    QString createFamily() const {
        return QString::fromStdString(
            awaitTask(client->rpc("create_family", Json{{"family_name", "Familie Foto"}}).execute())
                .get<std::string>());
    }
    // Repositories of two people that are given the same directory work on the same cached files.
    PhotoRepository photos(const QString& cacheDir) const {
        return PhotoRepository(*client, cacheDir);
    }
};

// Signs every path and answers the download itself with a given status.
class RefusedDownload final : public supabase::HttpClient {
public:
    explicit RefusedDownload(int status)
        : status_(status) {}
    QList<supabase::HttpRequest> requests;

    // A POST is taken as the signing request and succeeds with a fixed address, whatever path was
    // asked for. Any other method gets the scripted status with a non-empty body, so code that
    // stored the body without looking at the status would leave a file behind.
    QCoro::Task<supabase::HttpResponse> send(supabase::HttpRequest request) override {
        requests << request;
        supabase::HttpResponse response;
        response.status = status_;
        response.body = "teilweise";
        if (request.method == "POST") {
            response.status = 200;
            response.body = R"({"signedURL":"/object/sign/recipe-photos/f/r/photo.jpg?token=t"})";
        }
        // Moved only after the method has been read above; moved earlier, the test for POST would
        // look at an emptied request.
        response.request = std::move(request);
        co_return response;
    }

private:
    int status_;
};

// The HTTP client answers within the process, so the base address needs no server behind it, and
// the session is kept in memory only.
std::unique_ptr<supabase::SupabaseClient> scriptedClient(int downloadStatus) {
    supabase::SupabaseClientOptions options;
    options.httpClient = std::make_shared<RefusedDownload>(downloadStatus);
    options.sessionStorage = std::make_shared<supabase::MemorySessionStorage>();
    return std::make_unique<supabase::SupabaseClient>(QUrl("http://127.0.0.1:1"), "key", options);
}

// A file that cannot be opened gives an empty array, so comparing the result with non-empty bytes
// also proves that the file exists.
QByteArray readAll(const QString& file) {
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

} // namespace

class TestPhotoRepository : public QObject {
    Q_OBJECT

    TestBackend backend_;

private slots:
    // Test mode has to be on before a standard path is asked for, otherwise the default cache
    // directory would lie in the user's real application data. If the backend does not start, Qt
    // Test skips the test functions.
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY2(backend_.start(), qPrintable(backend_.error()));
    }

    void cacheFileNames_data();
    void cacheFileNames();
    void secondReadMakesNoRequest();
    void uploadReplacesPhotoAndDropsTheCachedCopy();
    void failuresWriteNothing_data();
    void failuresWriteNothing();
    void refusedUploadKeepsTheCachedCopy();
    void cacheFileIsWrittenOffTheGuiThread();
};

// An expected name is 40 hex digits plus the path's last extension: "archiv.tar.gz" keeps only
// ".gz", and "JPG" stays in capitals. The digits are fixed text, so a change in how they are
// derived shows up here; in use it would leave photos cached earlier unfound.
void TestPhotoRepository::cacheFileNames_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");

    QTest::newRow("png") << "fam/rec/photo.png"
                         << "a48b9fcbabdc0213520d1e9461e7c153d7508e61.png";
    QTest::newRow("UTF-8 bytes, extension as written")
        << "3f2c/a91e/Foto Ärger.JPG"
        << "9e64a08a9a12c70e5de033700c75953cc48de7fb.JPG";
    QTest::newRow("no extension, dot in a folder") << "fam/rec.d/photo"
                                                   << "935f41b386864641f5d2cc68e618a41cbe8831c3";
    QTest::newRow("last extension only") << "fam/rec/archiv.tar.gz"
                                         << "3ff4ef61259f950c485477cb53028ae0975d468c.gz";
}

void TestPhotoRepository::cacheFileNames() {
    QFETCH(QString, path);
    QFETCH(QString, name);

    // Without a directory of its own: "photo_cache" in the application's data directory.
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    // The status plays no part, since the test asks only for file names and downloads nothing.
    const auto client = scriptedClient(500);
    QCOMPARE(PhotoRepository(*client).localCacheFile(path), appData + "/photo_cache/" + name);
    QCOMPARE(PhotoRepository(*client, "/tmp/elsewhere").localCacheFile(path),
             "/tmp/elsewhere/" + name);
}

void TestPhotoRepository::secondReadMakesNoRequest() {
    QTemporaryDir dir;
    Person owner(backend_, "Olga");
    const QString family = owner.createFamily();
    const QString cacheDir = dir.filePath("nested/photo_cache"); // made when first needed
    const PhotoRepository photos = owner.photos(cacheDir);
    // The PNG signature holds a byte that is not valid UTF-8 as well as CR LF, so a text
    // conversion or line-end translation on the way would change the content. The length of 8
    // covers just the signature; the whole photo has 40008 bytes.
    const QByteArray bytes = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(40000, 'p');

    const QString path = awaitTask(photos.uploadPhoto(bytes, family, "rec-1", "photo.png"));
    QCOMPARE(path, family + "/rec-1/photo.png");

    owner.log->requests.clear();
    const QString file = awaitTask(photos.getCachedPhotoFile(path));
    QCOMPARE(file, photos.localCacheFile(path));
    QCOMPARE(readAll(file), bytes);
    QCOMPARE(owner.log->requests.size(), 2);
    QCOMPARE(owner.log->count("/object/sign/recipe-photos/" + path), 2); // sign, then fetch
    // The fetch is a plain GET of the signed address, without the client's headers.
    const supabase::HttpRequest& fetch = owner.log->requests.last();
    // The reference points into the log's list, which may move its elements when it grows, so
    // these checks come before the next read.
    QCOMPARE(fetch.method, QByteArray("GET"));
    QVERIFY(fetch.url.toString().startsWith(backend_.url() + "/storage/v1/object/sign/"));
    QVERIFY(fetch.headers.isEmpty());
    // Nothing but the photo in the cache: no temporary file is left behind.
    QCOMPARE(QDir(cacheDir).entryList(QDir::Files | QDir::Hidden),
             QStringList{QFileInfo(file).fileName()});

    QCOMPARE(awaitTask(photos.getCachedPhotoFile(path)), file);
    // Still the two requests of the first read: the second one was answered from the disk.
    QCOMPARE(owner.log->requests.size(), 2);

    // Without the file a new address is asked for: addresses are never kept.
    QVERIFY(QFile::remove(file));
    QCOMPARE(awaitTask(photos.getCachedPhotoFile(path)), file);
    QCOMPARE(owner.log->requests.size(), 4);
    // Entries 0 and 1 belong to the first read, so entry 2 is the new signing request and entry 3
    // the new download.
    QCOMPARE(owner.log->requests[2].method, QByteArray("POST"));
}

// Both uploads go to the same path and so to the same cache file. If the upload left that file in
// place, the next read would find it and return "alt".
void TestPhotoRepository::uploadReplacesPhotoAndDropsTheCachedCopy() {
    QTemporaryDir dir;
    Person owner(backend_, "Olga");
    const QString family = owner.createFamily();
    const PhotoRepository photos = owner.photos(dir.path());
    const QString path = awaitTask(photos.uploadPhoto("alt", family, "rec-1", "photo.jpg"));
    const QString file = awaitTask(photos.getCachedPhotoFile(path));
    QCOMPARE(readAll(file), QByteArray("alt"));

    owner.log->requests.clear();
    QCOMPARE(awaitTask(photos.uploadPhoto("neu", family, "rec-1", "photo.jpg")), path);
    QCOMPARE(owner.log->requests.size(), 1);
    const supabase::HttpRequest& upload = owner.log->requests.first();
    QCOMPARE(upload.url.path(), "/storage/v1/object/recipe-photos/" + path);
    // The bytes "neu" are no JPEG, so the type cannot have been found by looking at the content.
    QVERIFY(upload.body.contains("Content-Type: image/jpeg"));
    QVERIFY(upload.body.contains("name=\"cacheControl\"\r\n\r\n3600\r\n"));
    // Has to be checked before the next read, which creates the file again.
    QVERIFY(!QFileInfo::exists(file));

    QCOMPARE(readAll(awaitTask(photos.getCachedPhotoFile(path))), QByteArray("neu"));
    // The signed address is a full one that needs no headers.
    const QString address = awaitTask(photos.getSignedUrl(path));
    QVERIFY2(address.startsWith(backend_.url() + "/storage/v1/object/sign/recipe-photos/" + path +
                                "?token="),
             qPrintable(address));
    QCOMPARE(httpRequest("GET", address).body, QByteArray("neu"));
}

void TestPhotoRepository::failuresWriteNothing_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");

    QTest::newRow("not found") << 404 << "Exception: Foto konnte nicht geladen werden (404)";
    QTest::newRow("server error") << 500 << "Exception: Foto konnte nicht geladen werden (500)";
    // 206 lies in the success range, so a check for 2xx alone would cache a cut-off photo.
    QTest::newRow("partial content is no photo")
        << 206 << "Exception: Foto konnte nicht geladen werden (206)";
    // Status 0 is no HTTP status: it selects the real backend in the test below, where the status
    // code is compared and the text is not.
    QTest::newRow("object missing at the storage") << 0 << "";
}

void TestPhotoRepository::failuresWriteNothing() {
    QFETCH(int, status);
    QFETCH(QString, text);

    QTemporaryDir dir;
    const QString cacheDir = dir.filePath("photo_cache");
    // Both owners of a client are declared before the repository, so they are destroyed after it.
    std::unique_ptr<Person> person;
    std::unique_ptr<supabase::SupabaseClient> scripted;
    QString path = "f/r/photo.jpg";
    std::optional<PhotoRepository> repository;
    if (status == 0) {
        person = std::make_unique<Person>(backend_, "Olga");
        // The family exists and belongs to this person, so only the object itself is missing.
        path = person->createFamily() + "/nie-hochgeladen/photo.jpg";
        repository = person->photos(cacheDir);
    } else {
        scripted = scriptedClient(status);
        repository.emplace(*scripted, cacheDir);
    }
    const PhotoRepository& photos = *repository;

    try {
        awaitTask(photos.getCachedPhotoFile(path));
        // QFAIL returns from the function instead of throwing, so the handlers below cannot
        // swallow it.
        QFAIL("expected a failure");
    } catch (const supabase::StorageError& error) {
        // The scripted client signs successfully, so a storage error is expected only in the row
        // with status 0.
        QCOMPARE(status, 0);
        QCOMPARE(error.statusCode(), QString("404"));
    } catch (const std::exception& error) {
        QCOMPARE(errorText(error), text);
    }
    QVERIFY(!QFileInfo::exists(photos.localCacheFile(path)));
    // Also true if the directory was never made, because QDir::isEmpty() holds for a missing one.
    QVERIFY(QDir(cacheDir).isEmpty());
}

// Both people share one cache directory, so the stranger's upload aims at the owner's cached file.
// Dropping that file before the server has accepted the upload would lose it here.
void TestPhotoRepository::refusedUploadKeepsTheCachedCopy() {
    QTemporaryDir dir;
    Person owner(backend_, "Olga");
    Person stranger(backend_, "Fremd");
    const QString family = owner.createFamily();
    stranger.createFamily();
    const PhotoRepository ownerPhotos = owner.photos(dir.path());
    const PhotoRepository strangerPhotos = stranger.photos(dir.path());
    const QString path = awaitTask(ownerPhotos.uploadPhoto("echt", family, "rec-1", "photo.jpg"));
    const QString file = awaitTask(ownerPhotos.getCachedPhotoFile(path));

    QVERIFY_THROWS_EXCEPTION(supabase::StorageError, awaitTask(strangerPhotos.uploadPhoto(
                                                         "fremd", family, "rec-1", "photo.jpg")));
    QCOMPARE(readAll(file), QByteArray("echt"));
}

// The download is written into the cache by a worker thread, not by the GUI thread: while every
// worker is busy, the answer is in but the file is not, and the GUI thread goes on.
void TestPhotoRepository::cacheFileIsWrittenOffTheGuiThread() {
    QTemporaryDir dir;
    Person owner(backend_, "Olga");
    const QString family = owner.createFamily();
    const PhotoRepository photos = owner.photos(dir.path());
    const QString path = awaitTask(photos.uploadPhoto("foto", family, "rec-1", "photo.jpg"));

    QThreadPool* workers = QThreadPool::globalInstance();
    const int count = workers->maxThreadCount();
    QSemaphore started;
    // Shared with the worker lambdas, which may still be waking up when the test function returns.
    auto release = std::make_shared<QSemaphore>();
    // Whatever happens below, the workers are let go again.
    const auto letGo = qScopeGuard([release, count] { release->release(count); });
    for (int i = 0; i < count; ++i)
        workers->start([&started, release] {
            started.release();
            release->acquire();
        });
    // Waits until every worker is taken; with one still free, the write could finish and the
    // checks below would fail.
    started.acquire(count);

    owner.log->clear();
    // Shared with the coroutine, which may still run if a check fails and the test returns early.
    auto file = std::make_shared<std::optional<QString>>();
    // The lambda captures nothing: parameters are copied into the coroutine's frame, while
    // captures would die with the temporary lambda at the end of this statement, before the
    // coroutine resumes.
    auto fetching = [](PhotoRepository repository, QString photo,
                       std::shared_ptr<std::optional<QString>> out) -> QCoro::Task<void> {
        *out = co_await repository.getCachedPhotoFile(photo);
    }(photos, path, file);
    QTRY_COMPARE(owner.log->answered, 2); // the signed address, then the photo itself
    QCoreApplication::processEvents();
    QVERIFY(!file->has_value());
    QVERIFY(!QFileInfo::exists(photos.localCacheFile(path)));

    // The guard releases the same number again at the end, which only leaves permits nobody takes.
    release->release(count);
    QTRY_VERIFY(file->has_value());
    QCOMPARE(readAll(**file), QByteArray("foto"));
}

QTEST_GUILESS_MAIN(TestPhotoRepository)
#include "tst_photo_repository.moc"
