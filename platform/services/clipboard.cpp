/*
 * Hands copied text to the clipboard of the running QGuiApplication, replacing its contents.
 */
#include "services/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace zestrel::services {

void SystemClipboard::setText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

} // namespace zestrel::services
