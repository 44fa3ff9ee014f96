/*
 * Offers a list of labels in a sheet and reports the position of the chosen one. askChoice creates
 * the model, shows it and waits; choose stores the index before it closes the sheet, so the answer
 * is there when askChoice resumes.
 */
#include "features/recipes/choice_sheet.h"

#include <QUrl>

namespace zestrel {

ChoiceSheet::ChoiceSheet(std::shared_ptr<UiService> ui, QString heading, QStringList labels,
                         QStringList icons, QObject* parent)
    : QObject(parent)
    , ui_(std::move(ui))
    , heading_(std::move(heading))
    , labels_(std::move(labels))
    , icons_(std::move(icons)) {}

void ChoiceSheet::choose(int index) {
    // Takes only the first valid choice: with three labels, 0 to 2 are accepted and 3 is ignored.
    if (chosen_ || index < 0 || index >= labels_.size())
        return;
    chosen_ = index;
    ui_->closeSheet();
}

QUrl ChoiceSheet::view() {
    return QUrl(QStringLiteral("qrc:/qt/qml/Zestrel/features/recipes/ChoiceSheetView.qml"));
}

QCoro::Task<std::optional<int>> askChoice(std::shared_ptr<UiService> ui, QString heading,
                                          QStringList labels, QStringList icons) {
    // Owned here, not by the sheet: it lives until the sheet has closed.
    auto sheet =
        std::make_unique<ChoiceSheet>(ui, std::move(heading), std::move(labels), std::move(icons));
    co_await ui->showSheet(ChoiceSheet::view(), sheet.get());
    co_return sheet->chosen();
}

} // namespace zestrel
