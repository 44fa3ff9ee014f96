#pragma once

#include <memory>
#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace zestrel::testing {

// A real zestrel-backend (and its PostgreSQL) in a temp folder on a free loopback port, for
// the duration of one test program.
class BackendProcess {
public:
    explicit BackendProcess(QStringList extraArguments = {});
    ~BackendProcess();

    // Starts and waits until the server prints its address; false with `error()` otherwise.
    // After stop(), starts again on the same port with the same data.
    bool start(int timeoutMs = 120000);
    // SIGTERM and wait: the server stops PostgreSQL on the way out.
    bool stop(int timeoutMs = 60000);
    bool isRunning() const;

    const QString& url() const { return url_; }
    const QByteArray& anonKey() const { return anonKey_; }
    QString dataDir() const { return dir_.path(); }
    const QString& error() const { return error_; }
    QString output() const { return output_; }
    qint64 pid() const;
    // The server's own PostgreSQL as its superuser (libpq key=value form), read from the
    // cluster's files in the data folder; empty when it is not running.
    QByteArray superuserConninfo() const;

private:
    QStringList extra_;
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    QString url_;
    QByteArray anonKey_;
    QString error_;
    QString output_;
};

// What came back from one HTTP request.
struct HttpResult {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    QString networkError;

    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    QByteArray header(const QByteArray& name) const;
};

// Plain blocking HTTP for tests (a local event loop; never used by the app).
HttpResult httpRequest(const QByteArray& method, const QString& url,
                       const QList<QPair<QByteArray, QByteArray>>& headers = {},
                       const QByteArray& body = {}, int timeoutMs = 30000);

} // namespace zestrel::testing
