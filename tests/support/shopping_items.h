#pragma once

#include "data/models/shopping_list_item.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Shopping list items written short, for tables of list cases.
namespace zestrel::testing {

// "a@3": item a created at second 3; "a@-" without a time; "a@3!" ticked; "a@3=Milch" with text
// Milch (else its id).
inline ShoppingListItem item(const QString& written) {
    static const QRegularExpression form(QStringLiteral("^(\\w+)@(\\d+|-)(!?)(?:=(.*))?$"));
    const auto match = form.match(written);
    if (!match.hasMatch())
        qFatal("bad item %s", qPrintable(written));
    const QString time = match.captured(2);
    return ShoppingListItem({
        .id = match.captured(1),
        .familyId = QStringLiteral("f"),
        .text = match.captured(4).isEmpty() ? match.captured(1) : match.captured(4),
        .isChecked = !match.captured(3).isEmpty(),
        .createdAt =
            time == u'-' ? QDateTime() : QDateTime::fromSecsSinceEpoch(time.toLongLong(), Qt::UTC),
    });
}

inline QList<ShoppingListItem> items(const QString& written) {
    QList<ShoppingListItem> out;
    for (const QString& one : written.split(u' ', Qt::SkipEmptyParts))
        out.append(item(one));
    return out;
}

// "c b! a=Milch": ids in order, ticked ones marked, texts shown where they differ from the id.
inline QString shown(const QList<ShoppingListItem>& list) {
    QStringList out;
    for (const ShoppingListItem& i : list)
        out << i.id() + (i.isChecked() ? "!" : "") + (i.text() != i.id() ? "=" + i.text() : "");
    return out.join(u' ');
}

} // namespace zestrel::testing
