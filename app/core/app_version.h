#pragma once

#include "state/providers.h"

#include <QString>

namespace zestrel {

// The application's own version as the update check and the settings line use it: the version
// the platform reports for the program, up to its first "+" ("1.4.5+20" gives "1.4.5").
QString appVersionWithoutBuild(const QString& reportedVersion);

// This build's product version ("1.4.5+20"), which the module entry reports to the platform.
QString productVersion();

// The application's version as the platform reports it now, without the build number; empty
// when the platform reports none.
extern const state::Provider<QString> appVersionProvider;

} // namespace zestrel
