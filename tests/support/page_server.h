#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

namespace zestrel::testing {

// A small HTTP/1.1 server on loopback for the web import's tests. Routes:
//   /pages/NAME[?type=T]  the fixture file NAME with Content-Type T (default "text/html");
//                         "{{origin}}" in it becomes this server's origin
//   /status/N             status N with a page that holds a recipe
//   /redirect?to=URL      302 to URL ("{{origin}}" replaced)
//   /loop                 302 to itself
//   /slow                 headers and a few bytes, then silence
//   /huge[?announce=1]    an 11 MB page, with or without Content-Length
//   /images/photo.png     a real PNG (photoBytes)
//   /images/error.jpg     an HTML page with status 200
//   /images/huge.png      21 MB that begin like a PNG
//   /generated/deep-json  a recipe after a script nested 100,000 lists deep
// While holding, requests are recorded and answered only on release(): an import stays under way
// for as long as a test needs.
class PageServer : public QObject {
    Q_OBJECT

public:
    struct Request {
        QByteArray target;
        QHash<QByteArray, QByteArray> headers; // names in lower case
    };

    PageServer(QString dataDirectory, QByteArray photoBytes);
    ~PageServer() override;

    bool listen();
    QString origin() const;
    QList<Request> requests() const { return requests_; }

    void hold() { holding_ = true; }
    // Answers what was held and every request from now on.
    void release();

private:
    void accept();
    void serve(QTcpSocket* socket, const Request& request);
    void respond(QTcpSocket* socket, int status, const QByteArray& contentType,
                 const QByteArray& body, const QList<QPair<QByteArray, QByteArray>>& extra = {});

    QString dataDirectory_;
    QByteArray photoBytes_;
    QByteArray hugePage_;
    QByteArray hugePhoto_;
    QTcpServer server_;
    QList<Request> requests_;
    QList<QPointer<QTcpSocket>> stalled_;
    bool holding_ = false;
    QList<QPair<QPointer<QTcpSocket>, Request>> held_;
};

} // namespace zestrel::testing
