/*
 * Relays model resets as count changes and stores the load state, which it announces just when the
 * flag or the text differs.
 */
#include "core/diff_list_model.h"

#include "core/error_text.h"

namespace zestrel {

DiffListModelBase::DiffListModelBase(QObject* parent)
    : QAbstractListModel(parent) {
    // setRows emits countChanged itself for row-by-row changes; resets depend on this connection.
    connect(this, &QAbstractItemModel::modelReset, this, &DiffListModelBase::countChanged);
}

void DiffListModelBase::setStatus(bool loading, std::exception_ptr error) {
    const QString text =
        error ? QStringLiteral("Fehler beim Laden: ") + zestrel::errorText(error) : QString();
    if (loading == loading_ && text == errorText_)
        return;
    loading_ = loading;
    errorText_ = text;
    emit statusChanged();
}

} // namespace zestrel
