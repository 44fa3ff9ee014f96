#include "main.h"

#include "core/backend_settings.h"
#include "core/supabase_client.h"

#include <QCoreApplication>
#include <stdexcept>

namespace zestrel {

namespace {

// Platform services, the preference store above all, must work before the first frame: they
// need the application object and its identity.
void bindToPlatform() {
    if (!QCoreApplication::instance())
        throw std::logic_error("the host must create the application object before main");
    QCoreApplication::setOrganizationName(QStringLiteral("Zestrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Zestrel"));
}

} // namespace

QCoro::Task<void> main(QStringList arguments, StartUi startUi) {
    bindToPlatform();
    co_await initSupabase(readBackendSettings(defaultBackendSettingsSources(arguments)));
    startUi();
}

} // namespace zestrel
