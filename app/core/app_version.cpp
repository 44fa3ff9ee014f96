/*
 * Cuts a version at its first plus sign and offers the one QCoreApplication reports as a provider;
 * a version without a plus stays whole.
 */
#include "core/app_version.h"

#include "zestrel_version.h"

#include <QCoreApplication>

namespace zestrel {

QString appVersionWithoutBuild(const QString& reportedVersion) {
    return reportedVersion.section(QLatin1Char('+'), 0, 0);
}

QString productVersion() {
    return QStringLiteral(ZESTREL_PRODUCT_VERSION);
}

const state::Provider<QString> appVersionProvider{
    "appVersionProvider",
    [](state::Ref) { return appVersionWithoutBuild(QCoreApplication::applicationVersion()); }};

} // namespace zestrel
