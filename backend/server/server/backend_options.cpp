/*
 * Turns the command line into checked BackendOptions. The options are declared first, then parsed,
 * then converted one by one, and the first bad value ends the work with a message in `error`. A
 * help request takes the same way out, so an empty result does not by itself mean a mistake.
 */
#include "server/backend_options.h"

#include <QCommandLineParser>

namespace zestrel::backend {

std::optional<BackendOptions> parseBackendOptions(const QStringList& arguments, QString& error) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local Supabase-compatible server for Zestrel over PostgreSQL."));
    parser.addHelpOption();
    const QCommandLineOption dataDir(QStringLiteral("data-dir"),
                                     QStringLiteral("Folder for the database and keys."),
                                     QStringLiteral("DIR"));
    // value() falls back to this default text when the option is absent, so it replaces the
    // initial value in BackendOptions; change both together.
    const QCommandLineOption port(QStringLiteral("port"),
                                  QStringLiteral("Port on 127.0.0.1 (0: any free port)."),
                                  QStringLiteral("N"), QStringLiteral("54321"));
    const QCommandLineOption databaseUrl(
        QStringLiteral("database-url"),
        QStringLiteral("Use this PostgreSQL (superuser) instead of starting one."),
        QStringLiteral("URL"));
    const QCommandLineOption confirmEmail(QStringLiteral("confirm-email"),
                                          QStringLiteral("Sign-ups wait for e-mail confirmation."));
    const QCommandLineOption settings(
        QStringLiteral("write-settings"),
        QStringLiteral("Write the URL and public key into this settings file for the app."),
        QStringLiteral("FILE"));
    const QCommandLineOption tokenSeconds(QStringLiteral("jwt-expiry"),
                                          QStringLiteral("Access token lifetime in seconds."),
                                          QStringLiteral("SECONDS"), QStringLiteral("3600"));
    const QCommandLineOption maxUpload(QStringLiteral("max-upload-mb"),
                                       QStringLiteral("Largest accepted upload in MB."),
                                       QStringLiteral("MB"), QStringLiteral("20"));
    // A test run shares one server among many test programs, all on 127.0.0.1: the per-address
    // sign-in and sign-up limits would refuse the run itself.
    const QCommandLineOption noRateLimits(
        QStringLiteral("no-auth-rate-limits"),
        QStringLiteral("Do not limit failed sign-ins and sign-ups (for test runs)."));
    parser.addOptions({dataDir, port, databaseUrl, confirmEmail, settings, tokenSeconds, maxUpload,
                       noRateLimits});
    // parse() leaves reporting to the caller, where process() would print and exit. It takes the
    // first argument as the program name and skips it.
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return std::nullopt;
    }
    // Comes before the check for the data folder, so that --help works alone.
    if (parser.isSet(QStringLiteral("help"))) {
        error = parser.helpText();
        return std::nullopt;
    }
    BackendOptions options;
    options.dataDir = parser.value(dataDir);
    if (options.dataDir.isEmpty()) {
        error = QStringLiteral("--data-dir is required");
        return std::nullopt;
    }
    bool ok = false;
    options.port = parser.value(port).toInt(&ok);
    // toInt() clears `ok` for text, an empty value or overflow. 70000 converts but fails the range
    // check, while 0 passes and leaves the choice of port to the system.
    if (!ok || options.port < 0 || options.port > 65535) {
        error = QStringLiteral("--port takes a number from 0 to 65535");
        return std::nullopt;
    }
    options.accessTokenSeconds = parser.value(tokenSeconds).toInt(&ok);
    if (!ok || options.accessTokenSeconds < 1) {
        error = QStringLiteral("--jwt-expiry takes a positive number of seconds");
        return std::nullopt;
    }
    const int megabytes = parser.value(maxUpload).toInt(&ok);
    if (!ok || megabytes < 1) {
        error = QStringLiteral("--max-upload-mb takes a positive number");
        return std::nullopt;
    }
    // Widened before multiplying: 20 gives 20971520, but 2048 would already overflow a 32-bit int.
    // BackendApp allows request bodies 1 MiB more than this.
    options.maxUploadBytes = qint64(megabytes) * 1024 * 1024;
    // Stays empty when the option is absent, which makes BackendApp start its own cluster.
    options.databaseUrl = parser.value(databaseUrl);
    options.confirmEmail = parser.isSet(confirmEmail);
    // The flag switches limits off, so it is inverted here; without it they stay on.
    options.authRateLimits = !parser.isSet(noRateLimits);
    options.settingsFile = parser.value(settings);
    return options;
}

} // namespace zestrel::backend
