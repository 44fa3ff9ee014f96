/*
 * Finds the server for a test program: start() either reads the address and key from a settings
 * file named by the environment, or launches a BackendProcess and copies its values.
 */
#include "support/test_backend.h"

#include <QFileInfo>
#include <QSettings>

namespace zestrel::testing {

TestBackend::TestBackend(QStringList extraArguments)
    : extra_(std::move(extraArguments)) {}

TestBackend::~TestBackend() = default;

bool TestBackend::start() {
    const QString suite = qEnvironmentVariable("ZESTREL_SUITE_BACKEND");
    // Extra arguments need a server started with them, so they rule out the shared one even when
    // the variable is set. On the shared path own_ stays null.
    if (extra_.isEmpty() && !suite.isEmpty()) {
        if (!QFileInfo::exists(suite)) {
            error_ = QStringLiteral("the suite's backend has left no settings in ") + suite;
            return false;
        }
        const QSettings settings(suite, QSettings::IniFormat);
        url_ = settings.value(QStringLiteral("backend/url")).toString();
        anonKey_ = settings.value(QStringLiteral("backend/public_key")).toString().toLatin1();
        if (url_.isEmpty() || anonKey_.isEmpty()) {
            error_ = QStringLiteral("incomplete settings of the suite's backend in ") + suite;
            return false;
        }
        return true;
    }
    own_ = std::make_unique<BackendProcess>(extra_);
    if (!own_->start()) {
        error_ = own_->error();
        return false;
    }
    url_ = own_->url();
    anonKey_ = own_->anonKey();
    return true;
}

} // namespace zestrel::testing
