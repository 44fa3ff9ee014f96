/*
 * Builds a timer sheet and hands it to the UI service without waiting for it; when the container
 * is already gone, nothing opens.
 */
#include "features/cook_mode/timer_sheet_launcher.h"

#include "core/platform_services.h"
#include "core/ui_service.h"
#include "features/cook_mode/timer_sheet.h"

#include <memory>
#include <QUrl>

namespace zestrel {

namespace {

const QUrl sheetView(QStringLiteral("qrc:/qt/qml/Zestrel/features/cook_mode/TimerSheetView.qml"));

// Takes the sheet by value so that the coroutine frame owns it: it outlives showTimerSheet() and
// is deleted once the wait on showSheet() ends.
QCoro::Task<void> runTimerSheet(std::shared_ptr<UiService> ui, std::unique_ptr<TimerSheet> sheet) {
    co_await ui->showSheet(sheetView, sheet.get());
}

} // namespace

void showTimerSheet(state::WeakContainer container, std::optional<int> initialMinutes,
                    bool autoStart) {
    state::ProviderContainer* live = container.get();
    if (!live)
        return;
    auto sheet =
        std::make_unique<TimerSheet>(initialMinutes, autoStart, live->read(attentionProvider));
    runTimerSheet(live->read(uiServiceProvider), std::move(sheet));
}

} // namespace zestrel
