#pragma once

#include "core/ui_service.h"

#include <QCoroTask>
#include <QString>

namespace zestrel {

// Asks whether the recipe titled `title` is to be deleted; true only for "Löschen".
QCoro::Task<bool> showDeleteRecipeDialog(UiService& ui, QString title);

} // namespace zestrel
