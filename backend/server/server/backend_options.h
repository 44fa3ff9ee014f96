#pragma once

#include <optional>
#include <QString>
#include <QStringList>

namespace zestrel::backend {

struct BackendOptions {
    QString dataDir;
    int port = 54321;    // 0: any free port
    QString databaseUrl; // empty: our own cluster in dataDir
    bool confirmEmail = false;
    QString settingsFile; // where to write the app's backend settings, if anywhere
    int accessTokenSeconds = 3600;
    qint64 maxUploadBytes = 20 * 1024 * 1024;
    bool authRateLimits = true;
};

// Reads the command line; on a usage error returns nothing and fills `error`.
std::optional<BackendOptions> parseBackendOptions(const QStringList& arguments, QString& error);

} // namespace zestrel::backend
