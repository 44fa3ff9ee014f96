#include "main.h"

#include "core/app_version.h"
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
    QCoreApplication::setApplicationVersion(productVersion());
}

} // namespace

QCoro::Task<void> main(QStringList arguments, StartUi startUi) {
    bindToPlatform();
    auto starting = initSupabase(readBackendSettings(defaultBackendSettingsSources(arguments)));
    std::shared_ptr<supabase::SupabaseClient> client = co_await std::move(starting);
    startUi(std::move(client));
}

} // namespace zestrel
