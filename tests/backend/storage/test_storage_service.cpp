/*
 * Starts one backend process and drives its storage routes over HTTP, checking status, error
 * codes, headers, bytes and the number of files on disk. initTestCase signs up three users and
 * puts them into two families; the tests rely on the tokens and ids it stores. The store is not
 * cleared between tests: they draw a fresh object path from photoPath and compare file counts
 * before and after instead of absolute numbers. Requests go through httpRequest, or through
 * rawRequest where the exact bytes or a missing Content-Type matter.
 */
#include "backend_process.h"
#include "core/jwt.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QUuid>

using namespace zestrel::testing;

namespace {

using Headers = QList<QPair<QByteArray, QByteArray>>;

QByteArray jsonOf(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// "<HTTP status> <statusCode> <code>", the three things a storage client branches on.
QString errorOf(const HttpResult& result) {
    // Fields that are missing or no JSON strings become empty, so a successful upload reads "200
    // " with two trailing spaces. The expected columns spell these spaces out, also in "413  " for
    // a refusal without the storage error fields.
    const QJsonObject body = result.json().object();
    return QStringLiteral("%1 %2 %3")
        .arg(result.status)
        .arg(body.value(QStringLiteral("statusCode")).toString(),
             body.value(QStringLiteral("code")).toString());
}

struct FormPart {
    QByteArray disposition; // after "form-data; "
    QByteArray contentType; // empty: no header
    QByteArray data;
};

// The four leading dashes belong to the boundary itself. formBody puts two more in front, so a
// delimiter line starts with six.
const QByteArray boundary = "----zestrel-form-7d1f";

// Nothing is escaped, which lets rows place quotes and line breaks where they like. With B as the
// boundary, the part {name="a", {}, "A"} gives --B, the disposition line, an empty line, A and
// --B--, each ended by CRLF. The CRLF after the data belongs to the next delimiter, so the server
// has to strip exactly that one.
QByteArray formBody(const QList<FormPart>& parts) {
    QByteArray body;
    for (const FormPart& part : parts) {
        body +=
            "--" + boundary + "\r\nContent-Disposition: form-data; " + part.disposition + "\r\n";
        if (!part.contentType.isEmpty())
            body += "Content-Type: " + part.contentType + "\r\n";
        body += "\r\n" + part.data + "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

// Bytes on the wire exactly as given: an HTTP client library would tidy "..", "%2e" and
// friends before the server ever saw them.
HttpResult rawRequest(const QUrl& base, const QByteArray& method, const QByteArray& target,
                      const Headers& headers, const QByteArray& body = {}) {
    // The waitFor calls block on the socket itself, so no event loop has to run here.
    QTcpSocket socket;
    socket.connectToHost(base.host(), quint16(base.port()));
    HttpResult result;
    if (!socket.waitForConnected(10000)) {
        result.networkError = socket.errorString();
        return result;
    }
    // Content-Length is sent even when it is 0, so the server can tell where the request ends
    // while the socket stays open.
    QByteArray request =
        method + ' ' + target + " HTTP/1.1\r\nHost: " + base.host().toLatin1() +
        "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto& [name, value] : headers)
        request += name + ": " + value + "\r\n";
    socket.write(request + "\r\n" + body);
    // The server may keep the connection open: read the head, then Content-Length bytes.
    QByteArray response;
    // headerEnd is -1 until the blank line has arrived, and expected is -1 until the size of the
    // whole response is known. The loop runs while that size is unknown or bytes are missing.
    qsizetype headerEnd = -1;
    qsizetype expected = -1;
    while (expected < 0 || response.size() < expected) {
        // False means ten seconds of silence or a closed connection. What has arrived by then is
        // still evaluated below.
        if (!socket.waitForReadyRead(10000))
            break;
        response += socket.readAll();
        // The search covers the whole buffer after each read, because the four bytes may be split
        // between two reads.
        headerEnd = response.indexOf("\r\n\r\n");
        if (headerEnd >= 0 && expected < 0) {
            // Header names are case-insensitive, so the search runs on a lower-case copy; the
            // headers handed back are taken from the untouched response.
            const QByteArray head = response.left(headerEnd).toLower();
            const qsizetype at = head.indexOf("content-length:");
            // Without a length there is nothing to wait for, so the body is whatever came along
            // with the head.
            if (at < 0)
                break;
            // Head, 4 bytes of blank line and the declared length add up to the full size: a head
            // of 100 bytes announcing 25 gives 129. The 15 is the length of "content-length:".
            expected = headerEnd + 4 +
                       head.mid(at + 15, head.indexOf('\n', at) - at - 15).trimmed().toLongLong();
        }
    }
    const QList<QByteArray> lines = response.left(headerEnd).split('\n');
    if (headerEnd < 0 || lines.isEmpty()) {
        result.networkError = QStringLiteral("no HTTP response");
        return result;
    }
    // In "HTTP/1.1 200 OK" word 1 is the code. value(1) gives an empty array if the word is
    // missing, which turns into status 0 instead of an index error.
    result.status = lines[0].split(' ').value(1).toInt();
    for (const QByteArray& line : lines.mid(1)) {
        // Splitting at the line feed leaves a carriage return at the end of the line, which
        // trimmed removes together with the space after the colon. Lines without a name before a
        // colon are skipped.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            result.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    result.body = response.mid(headerEnd + 4);
    return result;
}

} // namespace

// The object storage over HTTP against a real server: uploads in both encodings, replacing,
// signed URLs, the storage policies between two families, size limits, hostile paths and
// deletes.
class StorageServiceTest : public QObject {
    Q_OBJECT

    // A 1 MB upload limit keeps oversized bodies small; the front refuses beyond 2 MB.
    BackendProcess backend_{{QStringLiteral("--max-upload-mb"), QStringLiteral("1")}};
    QByteArray ownerToken_;    // founded family A
    QByteArray memberToken_;   // joined family A
    QByteArray strangerToken_; // founded family B
    // Goes into the sub claim of the tokens that outsidersAreRefused signs itself.
    QString ownerId_;
    QString familyA_;
    QString familyB_;

    // The path must begin with a slash. The signedURL in a sign reply is relative to this same
    // prefix, so it can be passed in as it is.
    QString storageUrl(const QString& path) const {
        return backend_.url() + QStringLiteral("/storage/v1") + path;
    }
    QString objectsFolder() const {
        return backend_.dataDir() + QStringLiteral("/data/storage/recipe-photos");
    }
    // Hidden files count as well, so a temporary file with a leading dot would show up. Subfolders
    // are not searched, and a folder that does not exist yet counts as 0.
    qsizetype storedFiles() const {
        return QDir(objectsFolder()).entryList(QDir::Files | QDir::Hidden).size();
    }
    // The test is for null, not for empty: a default-constructed token leaves the header out,
    // which the "no header" caller needs, while an empty but non-null one would still send "Bearer
    // ".
    static Headers bearer(const QByteArray& token) {
        return token.isNull() ? Headers{} : Headers{{"Authorization", "Bearer " + token}};
    }

    // A null body makes this a GET and a non-null one a POST, even if it is empty. initTestCase
    // passes {} to read the invite code.
    HttpResult rest(const QString& path, const QByteArray& token, const QByteArray& body,
                    const Headers& extra = {}) {
        Headers h{{"apikey", backend_.anonKey()}, {"Content-Type", "application/json"}};
        h += bearer(token) + extra;
        return httpRequest(body.isNull() ? "GET" : "POST",
                           backend_.url() + QStringLiteral("/rest/v1") + path, h, body);
    }

    // Returns the access token and the user id. A failed sign-up yields empty values here instead
    // of stopping, which is why initTestCase checks the tokens afterwards.
    std::pair<QByteArray, QString> signUp(const QString& email) {
        const auto result =
            httpRequest("POST", backend_.url() + QStringLiteral("/auth/v1/signup"),
                        {{"apikey", backend_.anonKey()}, {"Content-Type", "application/json"}},
                        jsonOf({{"email", email}, {"password", "geheim123"}}));
        return {result.json()["access_token"].toString().toUtf8(),
                result.json()["user"]["id"].toString()};
    }

    // The reply is a bare JSON string, the id in quotes, so the quotes are stripped from the text.
    // An error body would come back as text too; initTestCase catches that by parsing the result
    // as a UUID.
    QString createFamily(const QByteArray& token, const QString& name) {
        const auto result =
            rest(QStringLiteral("/rpc/create_family"), token, jsonOf({{"family_name", name}}));
        return QString::fromUtf8(result.body).remove(u'"');
    }

    // An empty contentType means that no Content-Type header is sent, which takes the raw socket.
    // Both ways use the same token, extra headers and method, so a row can switch between them
    // through its type alone.
    HttpResult upload(const QByteArray& token, const QString& path, const QByteArray& bytes,
                      const QByteArray& contentType, const Headers& extra = {},
                      const QByteArray& method = "POST") {
        Headers h = bearer(token) + extra;
        // Qt's client would fill in a form type of its own.
        if (contentType.isEmpty())
            return rawRequest(QUrl(backend_.url()), method,
                              "/storage/v1/object/recipe-photos/" + path.toUtf8(), h, bytes);
        h.append({"Content-Type", contentType});
        return httpRequest(method, storageUrl(QStringLiteral("/object/recipe-photos/") + path), h,
                           bytes);
    }

    // expiresIn is in seconds and becomes the distance between iat and exp in the token, which
    // signedUrlChecks verifies.
    HttpResult sign(const QByteArray& token, const QString& path, int expiresIn = 3600) {
        return httpRequest("POST", storageUrl(QStringLiteral("/object/sign/recipe-photos/") + path),
                           bearer(token) + Headers{{"Content-Type", "application/json"}},
                           jsonOf({{"expiresIn", expiresIn}}));
    }

    // What a plain GET of the object's signed URL returns, as the app downloads photos.
    HttpResult signedDownload(const QByteArray& token, const QString& path) {
        const auto signedUrl = sign(token, path);
        // A refused signing is handed back in place of the download, so a caller sees its status:
        // uploadedTypesAndHeadersStayHarmless expects 400 this way for an object that was not
        // stored.
        if (signedUrl.status != 200)
            return signedUrl;
        const QString relative = signedUrl.json()["signedURL"].toString();
        // No Authorization header goes along; the token in the query is the sole credential.
        return httpRequest("GET", storageUrl(relative));
    }

    // The form is family/random UUID/file. Two calls name two different objects, which keeps tests
    // and rows apart on the shared backend, so a test has to keep the result in a variable to
    // reach the same object again.
    QString photoPath(const QString& family, const QString& file = QStringLiteral("photo.jpg")) {
        return family + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'/' + file;
    }

private slots:
    // The order matters: creating a family needs a token, and the invite code belongs to family A,
    // so the member can join last. The stranger does not join A, which makes that account the
    // outsider in later tests. If a check fails here, Qt Test does not run the test methods.
    void initTestCase() {
        QVERIFY2(backend_.start(), qPrintable(backend_.error()));
        std::tie(ownerToken_, ownerId_) = signUp(QStringLiteral("owner@example.org"));
        memberToken_ = signUp(QStringLiteral("member@example.org")).first;
        strangerToken_ = signUp(QStringLiteral("stranger@example.org")).first;
        QVERIFY(!ownerToken_.isEmpty() && !memberToken_.isEmpty() && !strangerToken_.isEmpty());
        familyA_ = createFamily(ownerToken_, QStringLiteral("Familie A"));
        familyB_ = createFamily(strangerToken_, QStringLiteral("Familie B"));
        QVERIFY(!QUuid::fromString(familyA_).isNull() && !QUuid::fromString(familyB_).isNull());
        const auto code =
            rest(QStringLiteral("/families?select=invite_code&id=eq.") + familyA_, ownerToken_, {});
        // The filter on id leaves one row. If the reply holds none, the code is empty and the
        // check on the join below reports it.
        const QString inviteCode = code.json().array().at(0)["invite_code"].toString();
        const auto joined = rest(QStringLiteral("/rpc/join_family_by_code"), memberToken_,
                                 jsonOf({{"code", inviteCode}}));
        QVERIFY2(joined.status == 200, joined.body.constData());
    }

    // A stop that reports failure fails the run, with the output of the backend as the message.
    void cleanupTestCase() { QVERIFY2(backend_.stop(), qPrintable(backend_.output())); }

    void uploadThenSignedDownload_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<Headers>("headers");
        // body is what goes over the wire and bytes is what has to come back. They are equal for
        // raw uploads; for forms the server has to unwrap the file part.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("storedType");
        QTest::addColumn<QByteArray>("storedCache");

        // The NUL, the line breaks and the dashes would expose text handling on the way.
        // QByteArrayLiteral takes the length from the literal, whereas a conversion from const
        // char* would stop at the NUL.
        const QByteArray jpeg = QByteArrayLiteral("\xff\xd8\xff\xe0 fake jpeg \x00\x01\r\n--\r\n");
        const QByteArray form = "multipart/form-data; boundary=" + boundary;
        QTest::newRow("raw with cache control")
            << QByteArray("image/jpeg") << Headers{{"Cache-Control", "max-age=3600"}} << jpeg
            << jpeg << QByteArray("image/jpeg") << QByteArray("max-age=3600");
        // The empty type sends this row through rawRequest. A missing type is not refused but
        // stored as application/octet-stream, and missing cache control as no-cache.
        QTest::newRow("raw without type or cache control")
            << QByteArray() << Headers{} << jpeg << jpeg << QByteArray("application/octet-stream")
            << QByteArray("no-cache");
        // The field holds bare seconds, and the stored header wraps them: 3600 becomes
        // max-age=3600.
        QTest::newRow("form with a nameless file part, as the JavaScript client sends it")
            << form << Headers{}
            << formBody({{"name=\"cacheControl\"", {}, "3600"},
                         {"name=\"\"; filename=\"blob\"", "image/png", jpeg}})
            << jpeg << QByteArray("image/png") << QByteArray("max-age=3600");
        // The file comes before the cacheControl field here, so the server cannot settle the
        // headers on reaching the file part. The boundary is quoted in the header but not in the
        // body.
        QTest::newRow("form with a named file part and no filename")
            << QByteArray("multipart/form-data; boundary=\"" + boundary + "\"") << Headers{}
            << formBody(
                   {{"name=\"file\"", "image/webp", jpeg}, {"name=\"cacheControl\"", {}, "3600"}})
            << jpeg << QByteArray("image/webp") << QByteArray("max-age=3600");
        // The part is named neither "file" nor "", and it has no type of its own, so the same
        // defaults apply as for a raw upload without headers.
        QTest::newRow("form without cache control")
            << form << Headers{} << formBody({{"name=\"photo\"; filename=\"a.jpg\"", {}, jpeg}})
            << jpeg << QByteArray("application/octet-stream") << QByteArray("no-cache");
    }

    void uploadThenSignedDownload() {
        QFETCH(QByteArray, contentType);
        QFETCH(Headers, headers);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, storedType);
        QFETCH(QByteArray, storedCache);

        const QString path = photoPath(familyA_);
        const auto uploaded = upload(ownerToken_, path, body, contentType, headers);
        QVERIFY2(uploaded.status == 200, uploaded.body.constData());
        // Key includes the bucket, unlike the path that was uploaded to.
        QCOMPARE(uploaded.json()["Key"].toString(), QStringLiteral("recipe-photos/") + path);
        QVERIFY(!QUuid::fromString(uploaded.json()["Id"].toString()).isNull());

        // Another member of the family signs; the download itself carries no headers.
        const auto signedUrl = sign(memberToken_, path, 3600);
        QCOMPARE(signedUrl.status, 200);
        const QString relative = signedUrl.json()["signedURL"].toString();
        // The prefix /storage/v1 is missing on purpose in this comparison: the URL is relative to
        // it, and storageUrl adds it for the download.
        QVERIFY2(relative.startsWith(QStringLiteral("/object/sign/recipe-photos/") + path +
                                     QStringLiteral("?token=")),
                 qPrintable(relative));
        const auto downloaded = httpRequest("GET", storageUrl(relative));
        QCOMPARE(downloaded.status, 200);
        QCOMPARE(downloaded.body, bytes);
        QCOMPARE(downloaded.header("Content-Type"), storedType);
        QCOMPARE(downloaded.header("Cache-Control"), storedCache);
        QCOMPARE(downloaded.header("Content-Length"), QByteArray::number(bytes.size()));

        // The second way to read: no signed URL, but the token of a member who did not upload the
        // photo.
        const auto direct = httpRequest(
            "GET", storageUrl(QStringLiteral("/object/authenticated/recipe-photos/") + path),
            bearer(memberToken_));
        QCOMPARE(direct.status, 200);
        QCOMPARE(direct.body, bytes);
    }

    void replaceNeedsUpsertAndKeepsOneFile() {
        const QString path = photoPath(familyA_);
        const auto first = upload(ownerToken_, path, "erstes Foto", "image/jpeg");
        QCOMPARE(first.status, 200);
        // Counted with the first version in place, so the comparison at the end demands that two
        // replacements add no file.
        const qsizetype files = storedFiles();

        // The two numbers differ: the HTTP status is 400, while the statusCode in the body says
        // 409. The header x-upsert: false has to act like no header at all.
        QCOMPARE(errorOf(upload(memberToken_, path, "zweites Foto", "image/jpeg")),
                 QStringLiteral("400 409 KeyAlreadyExists"));
        QCOMPARE(errorOf(upload(memberToken_, path, "zweites Foto", "image/jpeg",
                                {{"x-upsert", "false"}})),
                 QStringLiteral("400 409 KeyAlreadyExists"));
        QCOMPARE(signedDownload(ownerToken_, path).body, QByteArray("erstes Foto"));

        const auto replaced = upload(memberToken_, path, "zweites Foto", "image/png",
                                     {{"x-upsert", "true"}, {"Cache-Control", "max-age=3600"}});
        QCOMPARE(replaced.status, 200);
        // A replacement keeps the row of the object, so its id stays the same while bytes and type
        // change.
        QCOMPARE(replaced.json()["Id"], first.json()["Id"]);
        auto downloaded = signedDownload(ownerToken_, path);
        QCOMPARE(downloaded.body, QByteArray("zweites Foto"));
        QCOMPARE(downloaded.header("Content-Type"), QByteArray("image/png"));

        // PUT replaces without x-upsert. It sends no Cache-Control although the version before had
        // max-age=3600, so the no-cache below shows that the old value is not carried over.
        QCOMPARE(upload(ownerToken_, path, "drittes Foto", "image/jpeg", {}, "PUT").status, 200);
        downloaded = signedDownload(memberToken_, path);
        QCOMPARE(downloaded.body, QByteArray("drittes Foto"));
        QCOMPARE(downloaded.header("Cache-Control"), QByteArray("no-cache"));
        // Replaced bytes leave no file behind.
        QCOMPARE(storedFiles(), files);
    }

    void concurrentReplacesLeaveOneConsistentObject() {
        const QString path = photoPath(familyA_);
        QCOMPARE(upload(ownerToken_, path, "start", "image/jpeg").status, 200);
        const qsizetype files = storedFiles();

        // httpRequest returns a finished result, so it cannot overlap requests.
        // QNetworkAccessManager opens up to six connections to one host, which is why six uploads
        // can really run side by side.
        QNetworkAccessManager manager;
        QList<QNetworkReply*> replies;
        QList<QByteArray> bodies;
        for (int i = 0; i < 6; ++i) {
            QNetworkRequest request(storageUrl(QStringLiteral("/object/recipe-photos/") + path));
            request.setRawHeader("Authorization", "Bearer " + ownerToken_);
            request.setRawHeader("x-upsert", "true");
            request.setRawHeader("Content-Type", "image/jpeg");
            // The bodies differ in length, from 9 bytes for i = 0 to 5009 for i = 5, so bytes of
            // one version paired with the size of another would be noticed.
            bodies << QByteArray("Fassung ") + QByteArray::number(i) + QByteArray(1000 * i, 'x');
            replies << manager.post(request, bodies.last());
        }
        QEventLoop loop;
        int finished = 0;
        // The replies signal from the event loop, which has not started yet, so connecting after
        // posting misses nothing. The loop as context object ends the connections before the
        // captured locals are gone.
        for (QNetworkReply* reply : replies)
            connect(reply, &QNetworkReply::finished, &loop, [&] {
                if (++finished == replies.size())
                    loop.quit();
            });
        // If a reply hangs, the loop ends after 30 seconds and isFinished below fails, instead of
        // the test waiting forever.
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        for (QNetworkReply* reply : replies) {
            QVERIFY(reply->isFinished());
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            reply->deleteLater();
        }

        const auto downloaded = signedDownload(ownerToken_, path);
        // Which upload wins is open, but the object has to be one whole version with its own
        // length. The unchanged file count shows that the files of the other versions are gone.
        QVERIFY(bodies.contains(downloaded.body));
        QCOMPARE(downloaded.header("Content-Length"), QByteArray::number(downloaded.body.size()));
        QCOMPARE(storedFiles(), files);
    }

    void outsidersAreRefused_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("route"); // upload, upsert, sign, read, delete
        QTest::addColumn<QString>("expected");

        const QStringList callers{QStringLiteral("stranger"), QStringLiteral("anon key"),
                                  QStringLiteral("expired"), QStringLiteral("forged"),
                                  QStringLiteral("no header")};
        // Writes are refused by the policies, reads find nothing to read; a bad token never
        // reaches the policies.
        const QMap<QString, QStringList> expected{
            {QStringLiteral("stranger"),
             {"400 403 AccessDenied", "400 403 AccessDenied", "400 404 NoSuchKey",
              "400 404 NoSuchKey", "400 404 NoSuchKey"}},
            {QStringLiteral("anon key"),
             {"400 403 AccessDenied", "400 403 AccessDenied", "400 404 NoSuchKey",
              "400 404 NoSuchKey", "400 404 NoSuchKey"}},
            {QStringLiteral("expired"),
             {"400 403 AccessDenied", "400 403 AccessDenied", "400 403 AccessDenied",
              "400 403 AccessDenied", "400 403 AccessDenied"}},
            {QStringLiteral("forged"),
             {"400 403 AccessDenied", "400 403 AccessDenied", "400 403 AccessDenied",
              "400 403 AccessDenied", "400 403 AccessDenied"}},
            {QStringLiteral("no header"),
             {"400 400 InvalidRequest", "400 400 InvalidRequest", "400 400 InvalidRequest",
              "400 400 InvalidRequest", "400 400 InvalidRequest"}}};
        // This order has to match the five entries per caller above, since expected[who][i] goes
        // by position: for the stranger, i = 2 is "sign" and expects "400 404 NoSuchKey".
        const QStringList routes{QStringLiteral("upload"), QStringLiteral("upsert"),
                                 QStringLiteral("sign"), QStringLiteral("read"),
                                 QStringLiteral("delete")};
        // Five callers times five routes give 25 rows, named for example "stranger upload".
        for (const QString& who : callers)
            for (int i = 0; i < routes.size(); ++i)
                QTest::addRow("%s %s", qPrintable(who), qPrintable(routes[i]))
                    << who << routes[i] << expected[who][i];
    }

    void outsidersAreRefused() {
        QFETCH(QString, who);
        QFETCH(QString, route);
        QFETCH(QString, expected);

        // The secret of the running backend is read from its data folder, so the expired token
        // carries a valid signature and can fail on exp alone.
        QFile secretFile(backend_.dataDir() + QStringLiteral("/data/jwt.secret"));
        QVERIFY(secretFile.open(QIODevice::ReadOnly));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Claims that would let the owner in. The forged token uses them unchanged and differs in
        // the signing key; the expired one uses the right key and differs in exp.
        const QJsonObject ownerClaims{
            {"sub", ownerId_}, {"role", "authenticated"}, {"exp", now + 3600}};
        QJsonObject expiredClaims = ownerClaims;
        expiredClaims["exp"] = now - 10;
        const QMap<QString, QByteArray> tokens{
            {QStringLiteral("stranger"), strangerToken_},
            {QStringLiteral("anon key"), backend_.anonKey()},
            {QStringLiteral("expired"),
             zestrel::backend::Jwt(secretFile.readAll().trimmed()).sign(expiredClaims)},
            {QStringLiteral("forged"),
             zestrel::backend::Jwt("not-the-secret-not-the-secret-not-the-secret")
                 .sign(ownerClaims)},
            {QStringLiteral("no header"), QByteArray()}};
        // The names must match those in the data method: an unknown one would give a null token
        // and act like "no header".
        const QByteArray token = tokens[who];

        const QString path = photoPath(familyA_);
        // Each row gets an object of its own that really exists, so NoSuchKey means hidden from
        // the caller and not absent.
        QCOMPARE(upload(ownerToken_, path, "Familienfoto", "image/jpeg").status, 200);
        const QString objectUrl = storageUrl(QStringLiteral("/object/recipe-photos/") + path);
        HttpResult result;
        // A route name that is not listed falls through to the DELETE at the end.
        if (route == u"upload")
            result = upload(token, path, "fremd", "image/jpeg");
        else if (route == u"upsert")
            result = upload(token, path, "fremd", "image/jpeg", {{"x-upsert", "true"}});
        else if (route == u"sign")
            result = sign(token, path);
        else if (route == u"read")
            result = httpRequest(
                "GET", storageUrl(QStringLiteral("/object/authenticated/recipe-photos/") + path),
                bearer(token));
        else
            result = httpRequest("DELETE", objectUrl, bearer(token));
        QCOMPARE(errorOf(result), expected);

        // An error code alone does not prove that nothing happened, so the owner reads the photo
        // back. This matters most for upsert and delete.
        const auto kept = signedDownload(ownerToken_, path);
        QCOMPARE(kept.status, 200);
        QCOMPARE(kept.body, QByteArray("Familienfoto"));
    }

    void eachFamilyWritesOnlyItsOwnFolder_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("status");
        QTest::newRow("own family") << QStringLiteral("B") << 200;
        QTest::newRow("other family") << QStringLiteral("A") << 400;
        QTest::newRow("no family folder") << QStringLiteral("none") << 400;
        QTest::newRow("folder that is no uuid") << QStringLiteral("text") << 400;
        QTest::newRow("own family id in a deeper folder") << QStringLiteral("deep") << 400;
    }

    void eachFamilyWritesOnlyItsOwnFolder() {
        QFETCH(QString, folder);
        QFETCH(int, status);
        // The keys are the values of the folder column. "deep" gives x/<family
        // B>/<uuid>/photo.jpg: the id of the caller's own family is in the path, but it has to be
        // the first folder to count.
        const QMap<QString, QString> paths{
            {QStringLiteral("B"), photoPath(familyB_)},
            {QStringLiteral("A"), photoPath(familyA_)},
            {QStringLiteral("none"), QStringLiteral("photo.jpg")},
            {QStringLiteral("text"), QStringLiteral("kein-uuid/r/photo.jpg")},
            {QStringLiteral("deep"), QStringLiteral("x/") + photoPath(familyB_)}};
        const auto result = upload(strangerToken_, paths[folder], "Bild", "image/jpeg");
        QCOMPARE(result.status, status);
        if (status != 200)
            QCOMPARE(errorOf(result), QStringLiteral("400 403 AccessDenied"));
    }

    void signedUrlChecks_data() {
        QTest::addColumn<QString>("tamper");
        QTest::addColumn<QString>("expected");
        QTest::newRow("untouched") << QString() << QStringLiteral("200  ");
        // The token stays valid here but names another object than the URL, hence
        // InvalidSignature. A token that fails verification gives InvalidJWT in the rows below.
        QTest::newRow("other object in the URL path")
            << QStringLiteral("path") << QStringLiteral("400 400 InvalidSignature");
        QTest::newRow("other object in the token")
            << QStringLiteral("claims") << QStringLiteral("400 400 InvalidJWT");
        QTest::newRow("signed with another secret")
            << QStringLiteral("secret") << QStringLiteral("400 400 InvalidJWT");
        QTest::newRow("no token") << QStringLiteral("missing")
                                  << QStringLiteral("400 400 InvalidRequest");
        QTest::newRow("expired") << QStringLiteral("expired")
                                 << QStringLiteral("400 400 InvalidJWT");
    }

    void signedUrlChecks() {
        QFETCH(QString, tamper);
        QFETCH(QString, expected);

        const QString path = photoPath(familyA_);
        const QString otherPath = photoPath(familyA_);
        QCOMPARE(upload(ownerToken_, path, "geheim", "image/jpeg").status, 200);
        QCOMPARE(upload(ownerToken_, otherPath, "anderes", "image/jpeg").status, 200);
        // One second lets the "expired" row run out quickly; the others get 60 so that a slow run
        // does not expire them by accident.
        const auto signedUrl = sign(ownerToken_, path, tamper == u"expired" ? 1 : 60);
        QCOMPARE(signedUrl.status, 200);
        QString relative = signedUrl.json()["signedURL"].toString();
        const QByteArray token = relative.section(QStringLiteral("?token="), 1).toLatin1();
        // A JWT is header, payload and signature joined by dots, so parts[1] holds the claims.
        // They are base64url without padding, which is why the same two flags are used for reading
        // and for writing them back.
        QList<QByteArray> parts = token.split('.');
        QCOMPARE(parts.size(), 3);
        const auto base64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
        QJsonObject claims =
            QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], base64)).object();
        QCOMPARE(claims["url"].toString(), QStringLiteral("recipe-photos/") + path);
        QCOMPARE(claims["exp"].toInteger() - claims["iat"].toInteger(),
                 tamper == u"expired" ? 1 : 60);

        if (tamper == u"path") {
            // Just the path in the URL changes: inside the token the path is base64 and does not
            // match the text.
            relative.replace(path, otherPath);
        } else if (tamper == u"claims") {
            // URL and claim are both moved to the other object, so they agree with each other.
            // Header and signature stay as they were, and the signature no longer fits the
            // payload.
            claims["url"] = QStringLiteral("recipe-photos/") + otherPath;
            parts[1] = QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(base64);
            relative = QStringLiteral("/object/sign/recipe-photos/") + otherPath +
                       QStringLiteral("?token=") + QString::fromLatin1(parts.join('.'));
        } else if (tamper == u"secret") {
            // The claims are the original ones here, so the signing key is the single difference.
            relative =
                relative.section(QStringLiteral("?token="), 0, 0) + QStringLiteral("?token=") +
                QString::fromLatin1(
                    zestrel::backend::Jwt("another-secret-another-secret-another").sign(claims));
        } else if (tamper == u"missing") {
            relative = relative.section(u'?', 0, 0);
        } else if (tamper == u"expired") {
            // The claims count whole seconds. Signed at 10.0 for one second, the token has exp 11;
            // at 11.1 a whole-second clock still reads 11, but at 12.1 it reads 12 and is past it.
            QTest::qWait(2100);
        }
        const auto downloaded = httpRequest("GET", storageUrl(relative));
        if (expected.startsWith(u"200")) {
            QCOMPARE(downloaded.status, 200);
            QCOMPARE(downloaded.body, QByteArray("geheim"));
        } else {
            QCOMPARE(errorOf(downloaded), expected);
            // A refusal must not carry the bytes of either object.
            QVERIFY(!downloaded.body.contains("geheim") && !downloaded.body.contains("anderes"));
        }
        // The tampered tokens share the code InvalidJWT, so the message has to name exp to show
        // that the lifetime was the reason.
        if (tamper == u"expired")
            QVERIFY2(downloaded.json()["message"].toString().contains(u"exp"),
                     downloaded.body.constData());
    }

    void signRequiresAPositiveLifetime_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("zero") << QByteArray(R"({"expiresIn":0})");
        // A number in quotes is refused rather than converted.
        QTest::newRow("text") << QByteArray(R"({"expiresIn":"3600"})");
        QTest::newRow("missing") << QByteArray("{}");
        QTest::newRow("no JSON") << QByteArray("expiresIn=3600");
        // 7 * 24 * 3600 is 604800, which aWeekIsTheLongestLifetime expects to pass, so this is the
        // first value beyond the limit.
        QTest::newRow("a week and a second") << QByteArray(R"({"expiresIn":604801})");
        // Valid JSON, but too large for a 32-bit integer, so the limit has to hold for values that
        // a narrowing conversion would distort.
        QTest::newRow("a million years") << QByteArray(R"({"expiresIn":1e12})");
    }

    void signRequiresAPositiveLifetime() {
        QFETCH(QByteArray, body);
        const QString path = photoPath(familyA_);
        // The object exists, so the refusal can come from the body and not from a missing key.
        QCOMPARE(upload(ownerToken_, path, "x", "image/jpeg").status, 200);
        // Built by hand because sign takes an int and could not send text, an empty object or a
        // body that is no JSON.
        const auto result =
            httpRequest("POST", storageUrl(QStringLiteral("/object/sign/recipe-photos/") + path),
                        bearer(ownerToken_) + Headers{{"Content-Type", "application/json"}}, body);
        QCOMPARE(errorOf(result), QStringLiteral("400 400 InvalidRequest"));
    }

    void aWeekIsTheLongestLifetime() {
        const QString path = photoPath(familyA_);
        QCOMPARE(upload(ownerToken_, path, "x", "image/jpeg").status, 200);
        QCOMPARE(sign(ownerToken_, path, 7 * 24 * 3600).status, 200);
    }

    // Type and cache control become headers of every download, which is served from the API's
    // own origin: nothing in them may add a header, and only image types are stored.
    void uploadedTypesAndHeadersStayHarmless_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        const QByteArray form = "multipart/form-data; boundary=" + boundary;
        const QByteArray page = "<html><script>alert(document.cookie)</script></html>";
        // The file part has no type of its own, so the type can come from the contentType field.
        // formBody copies the line break as it is, and copied on into a header it would start a
        // second one.
        QTest::newRow("type field with a line break")
            << form
            << formBody({{"name=\"contentType\"", {}, "image/jpeg\r\nSet-Cookie: sb=1"},
                         {"name=\"\"; filename=\"blob\"", {}, "x"}})
            << QStringLiteral("400 415 InvalidMimeType");
        // The type is a good one in this row, so the cache value alone is at fault and the code is
        // 400 InvalidRequest instead of 415.
        QTest::newRow("cache control with a line break")
            << form
            << formBody({{"name=\"cacheControl\"", {}, "3600\r\nSet-Cookie: sb=1"},
                         {"name=\"\"; filename=\"blob\"", "image/jpeg", "x"}})
            << QStringLiteral("400 400 InvalidRequest");
        QTest::newRow("part type that is no media type")
            << form << formBody({{"name=\"\"; filename=\"blob\"", "image jpeg", "x"}})
            << QStringLiteral("400 415 InvalidMimeType");
        QTest::newRow("a web page")
            << QByteArray("text/html") << page << QStringLiteral("400 415 InvalidMimeType");
        QTest::newRow("a web page as a form")
            << form << formBody({{"name=\"\"; filename=\"a.html\"", "text/html", page}})
            << QStringLiteral("400 415 InvalidMimeType");
        // SVG can carry scripts, so a check for the prefix image/ would not be enough.
        QTest::newRow("an image with scripts")
            << QByteArray("image/svg+xml") << QByteArray("<svg><script>alert(1)</script></svg>")
            << QStringLiteral("400 415 InvalidMimeType");
        QTest::newRow("a photo") << QByteArray("image/jpeg") << QByteArray("\xff\xd8 jpeg")
                                 << QStringLiteral("200  ");
    }
    void uploadedTypesAndHeadersStayHarmless() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        const QString path = photoPath(familyA_);
        const auto result = upload(ownerToken_, path, body, contentType);
        QCOMPARE(errorOf(result), expected);
        const auto downloaded = signedDownload(ownerToken_, path);
        // The path is fresh, so nothing may be found under it after a refusal; the 400 is the
        // status of the failed signing.
        if (result.status != 200) {
            QCOMPARE(downloaded.status, 400);
            return;
        }
        // nosniff keeps a browser from guessing another type than the stored one, and the policy
        // keeps it from loading or running anything if the photo is opened as a page.
        QCOMPARE(downloaded.header("X-Content-Type-Options"), QByteArray("nosniff"));
        QCOMPARE(downloaded.header("Content-Security-Policy"),
                 QByteArray("default-src 'none'; sandbox"));
        QVERIFY(downloaded.header("Set-Cookie").isEmpty());
    }

    // Photos are the household's: folders 0700 and files 0600, whatever the umask.
    void photosAreReadableByTheServerOnly() {
        const QString path = photoPath(familyA_);
        QCOMPARE(upload(ownerToken_, path, "privat", "image/jpeg").status, 200);
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        // The loop lets the execute bits of group and others pass, because it includes the outer
        // data folder, which is not held to 0700. The two storage folders are checked again below
        // without that exception.
        for (const QString& folder :
             {backend_.dataDir() + QStringLiteral("/data"),
              backend_.dataDir() + QStringLiteral("/data/storage"), objectsFolder()})
            QCOMPARE(QFile::permissions(folder) & (others & ~QFile::ExeOther & ~QFile::ExeGroup),
                     QFile::Permissions());
        QCOMPARE(QFile::permissions(backend_.dataDir() + QStringLiteral("/data/storage")) & others,
                 QFile::Permissions());
        QCOMPARE(QFile::permissions(objectsFolder()) & others, QFile::Permissions());
        const QStringList files = QDir(objectsFolder()).entryList(QDir::Files);
        // Without this check an empty folder would let the loop pass with nothing compared. Photos
        // of earlier tests are checked along with the new one.
        QVERIFY(!files.isEmpty());
        for (const QString& file : files)
            QCOMPARE(QFile::permissions(objectsFolder() + u'/' + file) & others,
                     QFile::Permissions());
    }

    void oversizedUploadKeepsTheOldObject_data() {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<bool>("multipart");
        QTest::addColumn<QString>("expected");
        // Has to match the --max-upload-mb value that backend_ is started with.
        const qsizetype mb = 1024 * 1024;
        QTest::newRow("raw, one byte over the limit")
            << mb + 1 << false << QStringLiteral("400 413 EntityTooLarge");
        // The limit applies to the file: the form around it makes the request larger still, but
        // stays below the 2 MB at which the front steps in.
        QTest::newRow("form, file one byte over the limit")
            << mb + 1 << true << QStringLiteral("400 413 EntityTooLarge");
        // Far beyond the limit the front refuses before reading on.
        QTest::newRow("beyond what the server reads") << 3 * mb << false << QStringLiteral("413  ");
    }

    void oversizedUploadKeepsTheOldObject() {
        QFETCH(qsizetype, size);
        QFETCH(bool, multipart);
        QFETCH(QString, expected);

        const QString path = photoPath(familyA_);
        // 1048576 bytes must be accepted, and the rows start at 1048577, so together they pin the
        // limit to the byte. Different fill letters tell the old object from the refused one.
        const QByteArray exactlyAtLimit(1024 * 1024, 'a');
        QCOMPARE(upload(ownerToken_, path, exactlyAtLimit, "image/jpeg").status, 200);
        const qsizetype files = storedFiles();

        const QByteArray big(size, 'b');
        const auto result =
            multipart ? upload(ownerToken_, path,
                               formBody({{"name=\"\"; filename=\"blob\"", "image/jpeg", big}}),
                               "multipart/form-data; boundary=" + boundary, {{"x-upsert", "true"}})
                      : upload(ownerToken_, path, big, "image/jpeg", {{"x-upsert", "true"}});
        QCOMPARE(errorOf(result), expected);
        // A refusal by the storage routes has a JSON body with this text; the 413 of the front is
        // not checked for one.
        if (result.status == 400)
            QCOMPARE(result.json()["error"].toString(), QStringLiteral("Payload too large"));

        QCOMPARE(signedDownload(ownerToken_, path).body, exactlyAtLimit);
        QCOMPARE(storedFiles(), files);
        // No temporary file of the refused upload is left.
        QCOMPARE(QDir(objectsFolder()).entryList(QDir::Files | QDir::Hidden).size(), files);
    }

    void hostilePathsAreRefused_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target"); // below /storage/v1/object, sent verbatim
        QTest::addColumn<QString>("expected");

        // Qt Test calls the data methods after initTestCase, so the family id is already known
        // here.
        const QByteArray family = familyA_.toLatin1();
        const auto invalidKey = QStringLiteral("400 400 InvalidKey");
        const auto invalidBucket = QStringLiteral("400 400 InvalidBucketName");
        // Names that begin with the caller's own family folder would satisfy the policies, so
        // their refusal has to come from the form of the key. Eleven names on three routes and the
        // three bucket rows make 36 rows.
        const QList<QPair<const char*, QByteArray>> names{
            {"dot dot", family + "/../../../../x.jpg"},
            {"encoded dot dot", family + "/%2e%2e/%2E%2E/x.jpg"},
            {"encoded slashes", family + "%2F..%2F..%2Fx.jpg"},
            {"absolute", "%2Fetc%2Fpasswd"},
            {"empty segment", family + "//x.jpg"},
            {"trailing slash", family + "/r/"},
            {"dot segment", family + "/./x.jpg"},
            {"backslash", family + "/..%5C..%5Cx.jpg"},
            {"NUL", family + "/x.jpg%00.png"},
            {"non-ASCII", family + "/K%C3%A4se.jpg"},
            {"only the bucket", ""}};
        for (const auto& [label, name] : names) {
            QTest::addRow("upload, %s", label)
                << QByteArray("POST") << "/recipe-photos/" + name << invalidKey;
            QTest::addRow("sign, %s", label)
                << QByteArray("POST") << "/sign/recipe-photos/" + name << invalidKey;
            // The token x is no JWT, yet InvalidKey is expected, so the key has to be checked
            // before the token.
            QTest::addRow("signed download, %s", label)
                << QByteArray("GET") << "/sign/recipe-photos/" + name + "?token=x" << invalidKey;
        }
        QTest::newRow("bucket ..")
            << QByteArray("POST") << QByteArray("/../" + family + "/x.jpg") << invalidBucket;
        QTest::newRow("encoded bucket ..")
            << QByteArray("POST") << QByteArray("/%2e%2e/" + family + "/x.jpg") << invalidBucket;
        // DELETE on a bucket without a key is the bulk route, which takes its paths from the body;
        // the bucket name is checked there too.
        QTest::newRow("bulk delete of bucket ..")
            << QByteArray("DELETE") << QByteArray("/%2E%2E") << invalidBucket;
    }

    void hostilePathsAreRefused() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(QString, expected);

        // Taken literally from a family folder below objectsFolder, the four steps up of the "dot
        // dot" row would end in the data folder itself, where this listing would show x.jpg. It
        // does not look into subfolders, so data/x.jpg is checked by name at the end.
        const QStringList before =
            QDir(backend_.dataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const auto result =
            rawRequest(QUrl(backend_.url()), method, "/storage/v1/object" + target,
                       bearer(ownerToken_) + Headers{{"Content-Type", "image/jpeg"}}, "boese");
        QCOMPARE(errorOf(result), expected);
        QCOMPARE(QDir(backend_.dataDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 before);
        QVERIFY(!QFile::exists(backend_.dataDir() + QStringLiteral("/data/x.jpg")));
    }

    void deleteOneAndMany() {
        const QString first = photoPath(familyA_);
        const QString second = photoPath(familyA_);
        const QString third = photoPath(familyA_);
        for (const QString& path : {first, second, third})
            QCOMPARE(upload(ownerToken_, path, "Foto", "image/jpeg").status, 200);
        // Counted with the three photos in place: one delete gives files - 1, and the bulk delete
        // of the other two gives files - 3.
        const qsizetype files = storedFiles();
        const QString objectUrl = storageUrl(QStringLiteral("/object/recipe-photos/") + first);

        // The member removes a photo that the owner uploaded, so deleting goes by family and not
        // by uploader.
        const auto removed = httpRequest("DELETE", objectUrl, bearer(memberToken_));
        QCOMPARE(removed.status, 200);
        QCOMPARE(removed.json()["message"].toString(), QStringLiteral("Successfully deleted"));
        QCOMPARE(errorOf(sign(ownerToken_, first)), QStringLiteral("400 404 NoSuchKey"));
        QCOMPARE(errorOf(httpRequest("DELETE", objectUrl, bearer(memberToken_))),
                 QStringLiteral("400 404 NoSuchKey"));
        QCOMPARE(storedFiles(), files - 1);

        // As the JavaScript client removes several paths: rows come back only for what the
        // caller could delete.
        const auto bulk = [&](const QByteArray& token) {
            return httpRequest(
                "DELETE", storageUrl(QStringLiteral("/object/recipe-photos")),
                bearer(token) + Headers{{"Content-Type", "application/json"}},
                jsonOf({{"prefixes", QJsonArray{second, third, familyA_ + "/fehlt.jpg"}}}));
        };
        // A bulk delete without rights is no error: the stranger gets 200 and an empty array, so
        // the photo itself has to be looked up to see that it survived.
        const auto refused = bulk(strangerToken_);
        QCOMPARE(refused.status, 200);
        QCOMPARE(refused.json().array().size(), 0);
        QCOMPARE(signedDownload(ownerToken_, second).status, 200);

        const auto many = bulk(ownerToken_);
        QCOMPARE(many.status, 200);
        QStringList names;
        for (const QJsonValue row : many.json().array()) {
            QCOMPARE(row["bucket_id"].toString(), QStringLiteral("recipe-photos"));
            names << row["name"].toString();
        }
        // The order of the returned rows is left open, so both lists are sorted. fehlt.jpg was
        // never uploaded and must not appear.
        names.sort();
        QStringList expected{second, third};
        expected.sort();
        QCOMPARE(names, expected);
        QCOMPARE(errorOf(sign(ownerToken_, third)), QStringLiteral("400 404 NoSuchKey"));
        QCOMPARE(storedFiles(), files - 3);
    }

    void unknownBucketAndRoute() {
        // An unknown bucket is a storage error, HTTP 400 with 404 in the body, while an unknown
        // route answers with HTTP status 404 directly.
        QCOMPARE(errorOf(httpRequest("POST",
                                     storageUrl(QStringLiteral("/object/keine-fotos/") + familyA_ +
                                                QStringLiteral("/x.jpg")),
                                     bearer(ownerToken_), "x")),
                 QStringLiteral("400 404 NoSuchBucket"));
        QCOMPARE(
            httpRequest("GET", storageUrl(QStringLiteral("/bucket")), bearer(ownerToken_)).status,
            404);
    }
};

// Creates a QCoreApplication, which the network classes and the event loop need, without asking
// for a display.
QTEST_GUILESS_MAIN(StorageServiceTest)
#include "test_storage_service.moc"
