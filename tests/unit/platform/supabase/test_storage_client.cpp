/*
 * Exercises the storage client from outside, with no server: a scripted HTTP client hands back
 * prepared answers and records what was sent. A test builds a fixture, queues an answer, runs a
 * bucket call to its end in a nested event loop, then compares the recorded request and the
 * returned value. The answer has to be queued before the call, because the call consumes it.
 * Uploads are taken apart again by a small multipart reader, and refused calls go through a helper
 * that turns the thrown error into a value to compare.
 */
#include "scripted_http_client.h"
#include "wait_for.h"

#include <QTest>
#include <supabase/errors.h>
#include <supabase/storage_client.h>
#include <supabase/supabase_client.h>

using namespace zestrel::supabase;
using testing::header;
using testing::ScriptedHttpClient;
using Json = nlohmann::ordered_json;

namespace {

// Has no trailing slash, so expected URLs can be built by appending a path. The fixture passes the
// client the same address with a slash, so the comparisons also prove that no double slash arises.
const QString base = QStringLiteral("http://127.0.0.1:54321");

// Holds the client and keeps a second reference to its HTTP object, through which a test queues
// answers and reads requests. Each test function run builds its own, so no recorded request
// carries over from one data row to the next.
struct Fixture {
    std::shared_ptr<ScriptedHttpClient> http = std::make_shared<ScriptedHttpClient>();
    std::unique_ptr<SupabaseClient> client;

    Fixture() {
        SupabaseClientOptions options;
        options.httpClient = http;
        options.sessionStorage = std::make_shared<MemorySessionStorage>();
        // With sessions kept in memory and no token refresh, nothing but the tested call should
        // reach the scripted client. The upload test relies on this when it expects exactly one
        // request.
        options.auth.autoRefreshToken = false;
        client = std::make_unique<SupabaseClient>(QUrl(base + "/"), "anon-key", options);
        // Has to finish before the first bucket call, so that a test starts with the client's
        // start-up behind it.
        testing::waitFor(client->initialize());
    }

    StorageBucket photos() const { return client->storage().from("recipe-photos"); }
};

// The parts of a multipart body: headers and content of each.
struct Part {
    // The header lines joined by CRLF, without the blank line that ends them.
    QByteArray headers;
    QByteArray content;
};

// Strips the opening and closing delimiters, then cuts the rest at each delimiter in between. A
// body whose framing is wrong yields an empty list, which the caller sees as a wrong number of
// parts.
QList<Part> multipartParts(const HttpRequest& request) {
    const QByteArray type = header(request, "Content-Type");
    // The 9 is the length of "boundary="; inside the body the boundary is preceded by two more
    // dashes.
    const QByteArray delimiter = "--" + type.mid(type.indexOf("boundary=") + 9);
    QByteArray body = request.body;
    if (!body.startsWith(delimiter + "\r\n") || !body.endsWith("\r\n" + delimiter + "--\r\n"))
        return {};
    body = body.mid(delimiter.size() + 2);
    // The closing piece is CRLF, the delimiter, two dashes and CRLF, so 2 + 2 + 2 = 6 bytes
    // besides the delimiter.
    body.chop(delimiter.size() + 6);
    QList<Part> parts;
    // The line breaks belong to the separator. Content may therefore hold CRLF or lines starting
    // with dashes and still come back byte for byte.
    const QByteArray separator = "\r\n" + delimiter + "\r\n";
    qsizetype from = 0;
    while (true) {
        const qsizetype end = body.indexOf(separator, from);
        // For the last part no separator follows, and a length of -1 takes everything that
        // remains.
        const QByteArray chunk = body.mid(from, end < 0 ? -1 : end - from);
        // Only the first blank line divides headers from content; later ones stay in the content.
        const qsizetype split = chunk.indexOf("\r\n\r\n");
        parts << Part{chunk.left(split), chunk.mid(split + 4)};
        if (end < 0)
            return parts;
        from = end + separator.size();
    }
}

// Runs the call and returns the StorageError it throws, so that its fields can be compared one by
// one. Other exceptions pass through, and a call that succeeds ends in a runtime_error, so neither
// can be mistaken for the expected refusal.
template <typename Call> StorageError storageFailure(Call call) {
    try {
        call();
    } catch (const StorageError& error) {
        return error;
    }
    throw std::runtime_error("expected a StorageError");
}

} // namespace

class TestStorageClient : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls the function ending in _data first and then runs the slot of the same name
    // once for each row. The names, and the column names and types used by QFETCH, must therefore
    // match.
    void contentTypeFromExtension_data();
    void contentTypeFromExtension();
    void uploadSendsOneMultipartRequest_data();
    void uploadSendsOneMultipartRequest();
    void signedUrlIsMadeAbsolute();
    void downloadAndRemove();
    void refusalsBecomeStorageErrors_data();
    void refusalsBecomeStorageErrors();
    void missingAnswerStaysANetworkError();
};

void TestStorageClient::contentTypeFromExtension_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("type");

    QTest::newRow("jpg") << "f/r/photo.jpg"
                         << "image/jpeg";
    // Upper and mixed case must give the same type as lower case.
    QTest::newRow("jpeg, upper case") << "f/r/PHOTO.JPEG"
                                      << "image/jpeg";
    QTest::newRow("png") << "photo.png"
                         << "image/png";
    QTest::newRow("webp") << "a/photo.webp"
                          << "image/webp";
    QTest::newRow("heic") << "a/photo.HeIc"
                          << "image/heic";
    QTest::newRow("gif") << "a/photo.gif"
                         << "image/gif";
    QTest::newRow("svg") << "a/logo.svg"
                         << "image/svg+xml";
    QTest::newRow("pdf") << "a/rezepte.pdf"
                         << "application/pdf";
    QTest::newRow("last extension counts") << "a/photo.png.txt"
                                           << "text/plain";
    QTest::newRow("unknown") << "a/photo.xyz"
                             << "application/octet-stream";
    QTest::newRow("none") << "a/photo"
                          << "application/octet-stream";
    // Only the last path segment counts: the ".jpg" belongs to the folder, and "photo" itself has
    // no extension.
    QTest::newRow("dot in a folder only") << "a.jpg/photo"
                                          << "application/octet-stream";
    QTest::newRow("trailing dot") << "a/photo."
                                  << "application/octet-stream";
}

void TestStorageClient::contentTypeFromExtension() {
    QFETCH(QString, path);
    QFETCH(QString, type);
    QCOMPARE(contentTypeForPath(path), type);
}

void TestStorageClient::uploadSendsOneMultipartRequest_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("upsert");
    // Empty means that the type is to be derived from the path.
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("urlPath");
    // Plain literals in a row are stored as QString, so values for QByteArray columns have to be
    // wrapped explicitly.
    QTest::addColumn<QByteArray>("partType");
    QTest::addColumn<QByteArray>("fileName");

    QTest::newRow("type from the extension, replacing")
        << "fam/rec/photo.jpg" << true << ""
        << "/storage/v1/object/recipe-photos/fam/rec/photo.jpg" << QByteArray("image/jpeg")
        << QByteArray("photo.jpg");
    // A given type wins over the extension, here image/png for a ".bin" file. Empty path segments
    // vanish: "/fam//rec/photo.bin/" is requested as "fam/rec/photo.bin".
    QTest::newRow("type given, stray slashes dropped")
        << "/fam//rec/photo.bin/" << false << "image/png"
        << "/storage/v1/object/recipe-photos/fam/rec/photo.bin" << QByteArray("image/png")
        << QByteArray("photo.bin");
    // The same name is escaped in two ways. In the URL the space, quotes and question mark become
    // %20, %22 and %3F; in the part's filename only the quotes are replaced, since they would end
    // the quoted value.
    QTest::newRow("space, quote and question mark in the name")
        << "fam/rec/mein \"bild\"?.png" << false << ""
        << "/storage/v1/object/recipe-photos/fam/rec/mein%20%22bild%22%3F.png"
        << QByteArray("image/png") << QByteArray("mein %22bild%22?.png");
}

void TestStorageClient::uploadSendsOneMultipartRequest() {
    QFETCH(QString, path);
    QFETCH(bool, upsert);
    QFETCH(QString, contentType);
    QFETCH(QString, urlPath);
    QFETCH(QByteArray, partType);
    QFETCH(QByteArray, fileName);

    Fixture f;
    f.http->reply(200, {{"Id", "0b8c1e5e-0000-4000-8000-000000000001"},
                        {"Key", "recipe-photos/" + path.toStdString()}});
    // Contains line breaks, a line that looks like a delimiter and a zero byte. The explicit
    // length is needed because the text would otherwise end at the zero byte.
    const QByteArray bytes("\xff\xd8\xff\xe0 JFIF\r\n--not a boundary\r\n\0tail", 33);
    FileOptions options;
    options.contentType = contentType;
    options.upsert = upsert;
    const UploadResult result = testing::waitFor(f.photos().upload(path, bytes, options));

    QCOMPARE(f.http->requests.size(), 1);
    const HttpRequest& request = f.http->requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    // Without the path only scheme, host and port may remain. A question mark left unescaped in
    // the file name would show up here as a query.
    QCOMPARE(request.url.toString(QUrl::RemovePath | QUrl::FullyEncoded), base);
    QCOMPARE(request.url.path(QUrl::FullyEncoded), urlPath);
    QCOMPARE(header(request, "apikey"), QByteArray("anon-key"));
    // Nobody is signed in, so the API key also serves as the bearer token.
    QCOMPARE(header(request, "Authorization"), QByteArray("Bearer anon-key"));
    QCOMPARE(header(request, "x-upsert"), QByteArray(upsert ? "true" : "false"));
    QVERIFY(header(request, "Content-Type").startsWith("multipart/form-data; boundary="));

    const QList<Part> parts = multipartParts(request);
    // Has to come before the parts are indexed: a failed comparison leaves the function, so an
    // empty list is never accessed.
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts[0].headers, QByteArray("Content-Disposition: form-data; name=\"cacheControl\""));
    // The options above leave the cache time alone, so this is the value sent by default.
    QCOMPARE(parts[0].content, QByteArray("3600"));
    QCOMPARE(parts[1].headers, "Content-Disposition: form-data; name=\"\"; filename=\"" + fileName +
                                   "\"\r\nContent-Type: " + partType);
    QCOMPARE(parts[1].content, bytes);

    QCOMPARE(result.id, QString("0b8c1e5e-0000-4000-8000-000000000001"));
    // Comes from the "Key" of the answer, not from the cleaned request path: in the row with stray
    // slashes it still contains them.
    QCOMPARE(result.fullPath, "recipe-photos/" + path);
}

// The server answers with a path relative to the storage root, and the caller must get a complete
// URL with the token intact.
void TestStorageClient::signedUrlIsMadeAbsolute() {
    Fixture f;
    f.http->reply(200,
                  {{"signedURL", "/object/sign/recipe-photos/fam/rec/photo.jpg?token=abc.def"}});
    const QUrl url = testing::waitFor(f.photos().createSignedUrl("fam/rec/photo.jpg", 60));
    QCOMPARE(url.toString(QUrl::FullyEncoded),
             base + "/storage/v1/object/sign/recipe-photos/fam/rec/photo.jpg?token=abc.def");

    // Refers into the list of recorded requests, so its checks stand before the next call, which
    // can add to that list.
    const HttpRequest& request = f.http->requests.first();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.url.path(),
             QString("/storage/v1/object/sign/recipe-photos/fam/rec/photo.jpg"));
    QCOMPARE_JSON(Json::parse(request.body.toStdString()), (Json{{"expiresIn", 60}}));
    QCOMPARE(header(request, "Content-Type"), QByteArray("application/json"));

    // A success status without a "signedURL" still has to fail, and the error then carries the
    // 200.
    f.http->reply(200, Json::object());
    const auto error = storageFailure(
        [&] { testing::waitFor(f.photos().createSignedUrl("fam/rec/photo.jpg", 60)); });
    QCOMPARE(error.httpStatus(), 200);
}

// Downloaded bytes must arrive unchanged, and removal must report what the server removed, not
// what was asked for.
void TestStorageClient::downloadAndRemove() {
    Fixture f;
    f.http->replyRaw(200, QByteArray("\x89PNG\r\n", 6), {{"content-type", "image/png"}});
    QCOMPARE(testing::waitFor(f.photos().download("fam/rec/photo.png")),
             QByteArray("\x89PNG\r\n", 6));
    QCOMPARE(f.http->requests.last().method, QByteArray("GET"));
    QCOMPARE(f.http->requests.last().url.path(),
             QString("/storage/v1/object/recipe-photos/fam/rec/photo.png"));
    QCOMPARE(header(f.http->requests.last(), "Authorization"), QByteArray("Bearer anon-key"));

    // Two paths are requested but the answer names one, so the missing file is absent from the
    // result without causing an error.
    f.http->reply(200, Json::array({Json{{"name", "fam/rec/photo.png"}, {"bucket_id", "x"}}}));
    QCOMPARE(testing::waitFor(f.photos().remove({"fam/rec/photo.png", "fam/rec/missing.jpg"})),
             QStringList{"fam/rec/photo.png"});
    const HttpRequest& request = f.http->requests.last();
    QCOMPARE(request.method, QByteArray("DELETE"));
    // The URL ends at the bucket; the paths to delete travel in the JSON body.
    QCOMPARE(request.url.path(), QString("/storage/v1/object/recipe-photos"));
    QCOMPARE_JSON(Json::parse(request.body.toStdString()),
                  (Json{{"prefixes", {"fam/rec/photo.png", "fam/rec/missing.jpg"}}}));
}

void TestStorageClient::refusalsBecomeStorageErrors_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("statusCode");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");

    // The status in the body and the HTTP status are kept apart: here statusCode() is "404" while
    // httpStatus() stays 400. With both "message" and "error" present, "message" supplies the
    // text.
    QTest::newRow("storage status in the body")
        << 400
        << QByteArray(R"({"statusCode":"404","code":"NoSuchKey","error":"not_found",)"
                      R"("message":"Object not found"})")
        << "Object not found"
        << "404"
        << "NoSuchKey"
        << "StorageError: Object not found (Status 404, Code NoSuchKey)";
    QTest::newRow("row rules")
        << 400
        << QByteArray(R"({"statusCode":"403","code":"AccessDenied","error":"Unauthorized",)"
                      R"("message":"new row violates row-level security policy"})")
        << "new row violates row-level security policy"
        << "403"
        << "AccessDenied"
        << "StorageError: new row violates row-level security policy (Status 403, Code "
           "AccessDenied)";
    // Without "message" the text of "error" is used, the HTTP status stands in for the missing
    // statusCode, and an empty code is left out of what().
    QTest::newRow("only an error text") << 500 << QByteArray(R"({"error":"boom"})") << "boom"
                                        << "500"
                                        << ""
                                        << "StorageError: boom (Status 500)";
    // The body is HTML although the header announces JSON. That must not surface as a parse error;
    // the message is made from the status instead.
    QTest::newRow("not JSON") << 502 << QByteArray("<html>Bad Gateway</html>") << "HTTP 502"
                              << "502"
                              << ""
                              << "StorageError: HTTP 502 (Status 502)";
}

void TestStorageClient::refusalsBecomeStorageErrors() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, message);
    QFETCH(QString, statusCode);
    QFETCH(QString, code);
    QFETCH(QString, text);

    Fixture f;
    f.http->replyRaw(status, body, {{"content-type", "application/json"}});
    const auto error =
        storageFailure([&] { testing::waitFor(f.photos().upload("fam/rec/photo.jpg", "x", {})); });
    QCOMPARE(error.message(), message);
    QCOMPARE(error.httpStatus(), status);
    QCOMPARE(error.statusCode(), statusCode);
    QCOMPARE(error.code(), code);
    QCOMPARE(QString::fromUtf8(error.what()), text);
}

// When no answer arrives there is no status to report, so the NetworkError must reach the caller
// as it is and not be turned into a StorageError.
void TestStorageClient::missingAnswerStaysANetworkError() {
    Fixture f;
    f.http->failNetwork();
    QVERIFY_THROWS_EXCEPTION(NetworkError, testing::waitFor(f.photos().download("a/b.jpg")));
}

// Creates an application object without a GUI, which the nested event loops need. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestStorageClient)
#include "test_storage_client.moc"
