#include "server/backend_app.h"

#include "core/secret_file.h"
#include "core/thread_handover.h"
#include "db/conninfo.h"
#include "rest/rest_error.h"
#include "server/schema_installer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <stdexcept>

namespace zestrel::backend {

namespace {

constexpr qint64 tenYears = 10LL * 365 * 24 * 3600;

QByteArray apiKey(const Jwt& jwt, const QString& role) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return jwt.sign(QJsonObject{{QStringLiteral("iss"), QStringLiteral("zestrel-backend")},
                                {QStringLiteral("role"), role},
                                {QStringLiteral("iat"), now},
                                {QStringLiteral("exp"), now + tenYears}});
}

} // namespace

BackendApp::BackendApp(BackendOptions options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options)) {}

BackendApp::~BackendApp() {
    stop();
}

void BackendApp::start() {
    if (!QDir().mkpath(options_.dataDir))
        throw std::runtime_error("cannot create " + options_.dataDir.toStdString());
    // Keys, passwords and photos: nobody else on the machine reads them. (A cluster run as root
    // opens its own way through this folder.)
    QFile::setPermissions(options_.dataDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    jwt_ =
        std::make_unique<Jwt>(readOrCreateSecret(options_.dataDir + QStringLiteral("/jwt.secret")));
    anonKey_ = apiKey(*jwt_, QStringLiteral("anon"));

    prepareDatabase();

    // One caller (a user, or a connection without one) gets at most a quarter of a pool, so a
    // few slow requests cannot take every worker.
    adminWorkers_ = std::make_unique<DbWorkers>(superuserConninfo_, 4, 1);
    apiWorkers_ = std::make_unique<DbWorkers>(authenticatorConninfo_, 8, 2);
    HttpLimits limits;
    limits.maxBodyBytes = options_.maxUploadBytes + 1024 * 1024;
    server_ = std::make_unique<ApiServer>(*jwt_, limits);
    port_ = server_->listen(QHostAddress::LocalHost, quint16(options_.port));
    registerServices();
    writeSettings();
}

void BackendApp::prepareDatabase() {
    if (options_.databaseUrl.isEmpty()) {
        cluster_ =
            std::make_unique<PostgresCluster>(options_.dataDir + QStringLiteral("/postgres"));
        cluster_->start();
        superuserConninfo_ = cluster_->superuserConnInfo();
    } else {
        superuserConninfo_ = options_.databaseUrl.toUtf8();
    }
    PgConnection admin(superuserConninfo_);
    SchemaInstaller().install(admin);
    // The REST side logs in as the authenticator role and switches to the caller's role per
    // request, so the row rules apply; its password lives beside the JWT secret.
    const QByteArray password =
        readOrCreateSecret(options_.dataDir + QStringLiteral("/authenticator.pw"));
    admin.execScript("alter role authenticator with login password '" + password + "'");
    authenticatorConninfo_ = conninfoWithLogin(superuserConninfo_, "authenticator", password);
    PgConnection probe(authenticatorConninfo_);
    schema_.reload(admin);
}

void BackendApp::registerServices() {
    AuthSettings authSettings;
    authSettings.jwtSecret = jwt_->secret();
    authSettings.issuer = url() + QStringLiteral("/auth/v1");
    authSettings.accessTokenLifetimeSeconds = options_.accessTokenSeconds;
    authSettings.confirmEmail = options_.confirmEmail;
    authSettings.limits = options_.authRateLimits ? &authLimits_ : nullptr;
    authSettings.sessions = &sessions_;
    auth_ = std::make_unique<AuthService>(authSettings);
    // The auth server writes the auth schema itself, so it works as the database owner.
    server_->addService(QStringLiteral("/auth/v1"),
                        {true,
                         adminWorkers_.get(),
                         [auth = auth_.get()](const ApiRequest& request, PgConnection& db) {
                             return auth->handle(request, db);
                         },
                         {}});

    rest_ = std::make_unique<RestService>(schema_);
    restIdentity_ = std::make_unique<RestIdentity>(*jwt_);
    server_->addService(QStringLiteral("/rest/v1"),
                        {true,
                         apiWorkers_.get(),
                         [rest = rest_.get(), identity = restIdentity_.get(),
                          sessions = &sessions_](const ApiRequest& request, PgConnection& db) {
                             try {
                                 const RequestIdentity caller = identity->resolve(request);
                                 // A signed-out session's tokens end now, not when they expire.
                                 if (!caller.sessionId.isEmpty() &&
                                     !sessions->isLive(db, caller.sessionId, caller.userId))
                                     throw RestIdentity::sessionEnded();
                                 return rest->handle(request, caller, db);
                             } catch (const RestError& refusal) {
                                 return refusal.toResponse();
                             }
                         },
                         {}});

    // Storage checks the bearer token itself: signed URLs work without any header.
    StorageSettings storageSettings;
    storageSettings.jwtSecret = jwt_->secret();
    storageSettings.root = options_.dataDir + QStringLiteral("/storage");
    storageSettings.maxUploadBytes = options_.maxUploadBytes;
    storageSettings.sessions = &sessions_;
    storageSettings.statementTimeout = [schema = &schema_](const QByteArray& role) {
        return schema->current()->statementTimeouts.value(role);
    };
    storage_ = std::make_unique<StorageService>(storageSettings);
    server_->addService(QStringLiteral("/storage/v1"),
                        {false, apiWorkers_.get(),
                         [storage = storage_.get()](const ApiRequest& request, PgConnection& db) {
                             return storage->handle(request, db);
                         },
                         [storage = storage_.get()](const RequestHead& head) {
                             return storage->refuseUnsigned(head.header("authorization"));
                         }});

    // Realtime installs its change capture as the database owner and checks the row rules
    // as the authenticator, acting as each subscriber's role.
    RealtimeService::Settings realtimeSettings;
    realtimeSettings.captureConninfo = superuserConninfo_;
    realtimeSettings.readerConninfo = authenticatorConninfo_;
    realtimeSettings.sessions = &sessions_;
    realtime_ = std::make_unique<RealtimeService>(*jwt_, realtimeSettings);
    // Reported on a worker thread; the realtime service lives on this one.
    sessions_.setEndedListener([this](const QString& userId) {
        postTo(this, [this, userId] {
            if (realtime_)
                realtime_->sessionsEnded(userId);
        });
    });
    realtime_->start();
    server_->addWebSocketEndpoint(
        QStringLiteral("/realtime/v1/websocket"),
        {&RealtimeService::refuseUpgrade,
         [realtime = realtime_.get()](std::unique_ptr<QWebSocket> socket) {
             realtime->accept(std::move(socket));
         }});
}

void BackendApp::writeSettings() const {
    if (options_.settingsFile.isEmpty())
        return;
    QSettings settings(options_.settingsFile, QSettings::IniFormat);
    settings.setValue(QStringLiteral("backend/url"), url());
    settings.setValue(QStringLiteral("backend/public_key"), QString::fromLatin1(anonKey_));
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw std::runtime_error("cannot write " + options_.settingsFile.toStdString());
}

void BackendApp::stop() {
    // First, so its WebSockets still close cleanly over the HTTP listener's sockets.
    realtime_.reset();
    if (server_)
        server_.reset();
    if (apiWorkers_)
        apiWorkers_->drain();
    if (adminWorkers_)
        adminWorkers_->drain();
    apiWorkers_.reset();
    adminWorkers_.reset();
    if (cluster_)
        cluster_->stop();
}

QString BackendApp::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

} // namespace zestrel::backend
