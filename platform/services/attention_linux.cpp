#include "services/attention.h"

#include <QProcess>
#include <QStandardPaths>

namespace zestrel::services {

// The desktop's sound theme through libcanberra's player, detached so nothing waits for it.
void SystemAttention::playSound() {
    const QString player = QStandardPaths::findExecutable(QStringLiteral("canberra-gtk-play"));
    if (player.isEmpty())
        return;
    QProcess::startDetached(player, {QStringLiteral("--id=complete"),
                                     QStringLiteral("--description=Timer abgelaufen")});
}

} // namespace zestrel::services
