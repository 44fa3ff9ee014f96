/*
 * Keeps settings in a file through short-lived QSettings objects, all opened with the same name
 * and format. Reads run on the calling thread, while writes are queued on a pool and the calling
 * coroutine waits on a future for the result.
 */
#include "core/preferences.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <stdexcept>

namespace zestrel {

namespace {

QString defaultFileName() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zestrel"),
                     QStringLiteral("Zestrel"))
        .fileName();
}

} // namespace

Preferences::Preferences()
    : Preferences(defaultFileName(), QSettings::NativeFormat) {}

Preferences::Preferences(QString fileName, QSettings::Format format)
    : fileName_(std::move(fileName))
    , format_(format)
    , writer_(std::make_unique<QThreadPool>()) {
    // One writer thread keeps writes in the order they were made.
    writer_->setMaxThreadCount(1);
}

Preferences::~Preferences() {
    // Writes still in the queue run to their end before the pool goes.
    writer_->waitForDone();
}

std::optional<QString> Preferences::string(const QString& key) const {
    const QSettings settings(fileName_, format_);
    const QVariant value = settings.value(key);
    // Only a missing key gives nullopt; a stored empty text comes back as an empty string.
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

QCoro::Task<void> Preferences::setString(QString key, QString value) {
    struct Outcome {
        QPromise<void> done;
        QString error;
    };
    // Shared by job and coroutine, so it outlives whichever ends first. The error is set before
    // finish(), hence complete when the coroutine reads it.
    auto outcome = std::make_shared<Outcome>();
    QFuture<void> written = outcome->done.future();
    outcome->done.start();
    writer_->start([outcome, fileName = fileName_, format = format_, key, value] {
        QSettings settings(fileName, format);
        settings.setValue(key, value);
        // Writes at once instead of at some later time, so that status() tells about this value.
        settings.sync();
        if (settings.status() != QSettings::NoError)
            outcome->error = QStringLiteral("Einstellung %1 konnte nicht in %2 gespeichert werden")
                                 .arg(key, fileName);
        outcome->done.finish();
    });
    co_await written;
    if (!outcome->error.isEmpty())
        throw std::runtime_error(outcome->error.toStdString());
}

QString lastEmailPreferenceKey() {
    return QStringLiteral("last_email");
}

} // namespace zestrel
