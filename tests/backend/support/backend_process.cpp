/*
 * Runs the server executable as a child process, learns its address and key from what it prints,
 * and lets tests talk to it over blocking HTTP. start() polls the merged output until both values
 * have appeared; stop() sends SIGTERM and kills the process when the deadline passes, and the
 * destructor goes through it too. url_ survives stop(), which is how a restart finds its port.
 * httpRequest() is independent of the process and wraps Qt's asynchronous reply in a local event
 * loop.
 */
#include "backend_process.h"

#include <csignal>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrl>

namespace zestrel::testing {

BackendProcess::BackendProcess(QStringList extraArguments)
    : extra_(std::move(extraArguments)) {
    // Run as root, the server's PostgreSQL runs as `postgres`, which must pass through here
    // to keep its cluster inside the data folder.
    QFile::setPermissions(dir_.path(), QFile::permissions(dir_.path()) | QFile::ExeOther);
}

BackendProcess::~BackendProcess() {
    stop();
}

bool BackendProcess::isRunning() const {
    return process_ && process_->state() == QProcess::Running;
}

bool BackendProcess::start(int timeoutMs) {
    // A restart keeps the port (and the data dir), so clients can find the server again.
    const QString port = url_.isEmpty() ? QStringLiteral("0") : QString::number(QUrl(url_).port());
    // Cleared only after the port has been read from it. If this start fails before the url line
    // appears, url_ stays empty and the next attempt asks for port 0.
    url_.clear();
    anonKey_.clear();
    output_.clear();
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    process_->start(QStringLiteral(ZESTREL_BACKEND_EXE),
                    QStringList{QStringLiteral("--data-dir"), dir_.path() + QStringLiteral("/data"),
                                QStringLiteral("--port"), port} +
                        extra_);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        // waitForReadyRead() returns false both after 200 ms of silence and when the process ends,
        // so only the state tells a slow start from a dead server.
        if (!process_->waitForReadyRead(200) && process_->state() != QProcess::Running)
            break;
        output_ += QString::fromUtf8(process_->readAll());
        // Scans all the text so far, so the two lines may arrive in separate reads and in either
        // order.
        for (const QString& line : output_.split(u'\n')) {
            if (line.startsWith(QStringLiteral("url: ")))
                url_ = line.mid(5).trimmed();
            else if (line.startsWith(QStringLiteral("anon key: ")))
                anonKey_ = line.mid(10).trimmed().toLatin1();
        }
        if (!url_.isEmpty() && !anonKey_.isEmpty())
            return true;
    }
    output_ += QString::fromUtf8(process_->readAll());
    error_ = QStringLiteral("zestrel-backend did not start: ") + output_;
    return false;
}

bool BackendProcess::stop(int timeoutMs) {
    if (!isRunning())
        return true;
    ::kill(pid_t(process_->processId()), SIGTERM);
    const bool stopped = process_->waitForFinished(timeoutMs);
    output_ += QString::fromUtf8(process_->readAll());
    if (!stopped) {
        process_->kill();
        process_->waitForFinished(5000);
    }
    // A server that had to be killed counts as a failure, as does a crash or a nonzero exit code.
    return stopped && process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == 0;
}

qint64 BackendProcess::pid() const {
    return isRunning() ? process_->processId() : 0;
}

QByteArray BackendProcess::superuserConninfo() const {
    const QString dir = dataDir() + QStringLiteral("/data/postgres/");
    QFile pid(dir + QStringLiteral("pgdata/postmaster.pid"));
    QFile password(dir + QStringLiteral("superuser.pw"));
    if (!pid.open(QIODevice::ReadOnly) || !password.open(QIODevice::ReadOnly))
        return {};
    // PostgreSQL writes its port on the fourth line of postmaster.pid; value(3) gives an empty
    // array if the file is shorter.
    const QByteArray port = pid.readAll().split('\n').value(3).trimmed();
    return "host=127.0.0.1 dbname=postgres user=postgres port=" + port + " password='" +
           password.readAll().trimmed() + "'";
}

QByteArray HttpResult::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

HttpResult httpRequest(const QByteArray& method, const QString& url,
                       const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body,
                       int timeoutMs) {
    static QNetworkAccessManager* manager = new QNetworkAccessManager();
    QNetworkRequest request{QUrl(url)};
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply* reply = manager->sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // With the loop as context object, the timer is dropped when the reply comes first and this
    // function returns.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    HttpResult result;
    if (!reply->isFinished()) {
        reply->abort();
        result.networkError = QStringLiteral("timeout");
    }
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.headers = reply->rawHeaderPairs();
    // Qt also reports an error for answers such as 404, so networkError is filled here only when
    // no HTTP status arrived.
    if (reply->error() != QNetworkReply::NoError && result.status == 0)
        result.networkError = reply->errorString();
    reply->deleteLater();
    return result;
}

} // namespace zestrel::testing
