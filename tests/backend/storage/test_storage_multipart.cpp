/*
 * Feeds literal content types and bodies to MultipartForm::parse and compares the parts it yields,
 * or expects std::invalid_argument. Test methods are paired with a _data method, and Qt Test runs
 * the method once per row, so a new case is a new row. QFETCH looks columns up by name at run
 * time, so the names and types in both halves have to agree. No backend is started: the parser is
 * called directly.
 */
#include "storage/form_data_parser.h"

#include <QTest>

using zestrel::backend::MultipartForm;

// The form parser on the bodies clients really send and on broken ones.
class StorageMultipartTest : public QObject {
    Q_OBJECT

private slots:
    // The four list columns run in parallel: entry i of names, fileNames, types and data describes
    // part i, so a row must give them equal lengths.
    void parsesParts_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("fileNames"); // "-" for a part without a filename
        QTest::addColumn<QByteArrayList>("types");
        QTest::addColumn<QByteArrayList>("data");

        // The photo holds a line that starts with two dashes but is data: a part ends at CRLF, two
        // dashes and the full boundary. That CRLF is not part of the data either.
        QTest::newRow("as the JavaScript client sends a Blob")
            << QByteArray("multipart/form-data; boundary=----formdata-undici-0123456789")
            << QByteArray("------formdata-undici-0123456789\r\n"
                          "Content-Disposition: form-data; name=\"cacheControl\"\r\n\r\n"
                          "3600\r\n"
                          "------formdata-undici-0123456789\r\n"
                          "Content-Disposition: form-data; name=\"\"; filename=\"blob\"\r\n"
                          "Content-Type: image/jpeg\r\n\r\n"
                          "\xff\xd8\r\n--not-the-boundary\r\n"
                          "------formdata-undici-0123456789--\r\n")
            << QStringList{"cacheControl", ""} << QStringList{"-", "blob"}
            << QByteArrayList{"", "image/jpeg"}
            << QByteArrayList{"3600", "\xff\xd8\r\n--not-the-boundary"};
        // Cutting the header at each semicolon would leave the boundary as "a b. The escaped quote
        // has to come back as a plain one.
        QTest::newRow("quoted boundary, preamble, quoted filename with ; and escaped quote")
            << QByteArray("Multipart/Form-Data; charset=utf-8; boundary=\"a b;c\"")
            << QByteArray("ignored preamble\r\n"
                          "--a b;c\r\n"
                          "content-disposition: form-data; name=\"file\"; "
                          "filename=\"x;\\\"y.png\"\r\n\r\n"
                          "PNG\r\n"
                          "--a b;c--")
            << QStringList{"file"} << QStringList{"x;\"y.png"} << QByteArrayList{""}
            << QByteArrayList{"PNG"};
        // Of the three CRLFs in a row the first ends the header line, the second is the blank line
        // and the third belongs to the delimiter, which leaves zero bytes of data.
        QTest::newRow("empty part body, unquoted name")
            << QByteArray("multipart/form-data; boundary=XX")
            << QByteArray(
                   "--XX\r\nContent-Disposition: form-data; name=metadata\r\n\r\n\r\n--XX--\r\n")
            << QStringList{"metadata"} << QStringList{"-"} << QByteArrayList{""}
            << QByteArrayList{""};
    }

    void parsesParts() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, names);
        QFETCH(QStringList, fileNames);
        QFETCH(QByteArrayList, types);
        QFETCH(QByteArrayList, data);

        const MultipartForm form = MultipartForm::parse(contentType, body);
        // A failed QCOMPARE leaves the method, so a wrong count stops here before parts are
        // indexed.
        QCOMPARE(form.parts().size(), names.size());
        for (qsizetype i = 0; i < names.size(); ++i) {
            const auto& part = form.parts()[i];
            QCOMPARE(part.name, names[i]);
            QCOMPARE(part.fileName.value_or(QStringLiteral("-")), fileNames[i]);
            QCOMPARE(part.contentType, types[i]);
            QCOMPARE(part.data, data[i]);
        }
    }

    void refusesBrokenForms_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        const QByteArray type = "multipart/form-data; boundary=XX";
        // A well-formed part, so the rows built from it break just the header or the ending.
        const QByteArray part = "--XX\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nA\r\n";
        QTest::newRow("no boundary") << QByteArray("multipart/form-data") << part + "--XX--";
        QTest::newRow("empty boundary")
            << QByteArray("multipart/form-data; boundary=\"\"") << part + "--XX--";
        QTest::newRow("not a form") << QByteArray("text/plain; boundary=XX") << part + "--XX--";
        // A body cut off in transit looks like this and must not pass for a complete form.
        QTest::newRow("no closing delimiter") << type << part;
        QTest::newRow("delimiter not at a line start")
            << type
            << QByteArray("A--XX\r\nContent-Disposition: form-data; name=a\r\n\r\nA\r\n--XX--");
        QTest::newRow("part without headers end")
            << type << QByteArray("--XX\r\nContent-Disposition: form-data; name=\"a\"\r\n--XX--");
        QTest::newRow("part without disposition")
            << type << QByteArray("--XX\r\nContent-Type: text/plain\r\n\r\nA\r\n--XX--");
        QTest::newRow("boundary glued to text")
            << type
            << QByteArray("--XXjunk\r\nContent-Disposition: form-data; name=a\r\n\r\nA\r\n--XX--");
        QTest::newRow("empty body") << type << QByteArray();
    }

    void refusesBrokenForms() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, MultipartForm::parse(contentType, body));
    }
};

QTEST_GUILESS_MAIN(StorageMultipartTest)
#include "test_storage_multipart.moc"
