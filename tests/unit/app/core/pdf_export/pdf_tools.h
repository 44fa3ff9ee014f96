#pragma once

#include <nlohmann/json.hpp>
#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

namespace zestrel::testing {

// Runs a command-line PDF tool (poppler-utils, qpdf: installed by scripts/setup) on a
// document written to a temporary file; its standard output, empty on failure.
inline QByteArray runPdfTool(const QString& program, QStringList arguments,
                             const QByteArray& document) {
    const QString tool = QStandardPaths::findExecutable(program);
    if (tool.isEmpty()) {
        qWarning("%s is missing: scripts/setup installs it", qPrintable(program));
        return {};
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("book.pdf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size())
        return {};
    file.close();
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("%PDF%"), path);
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
        return {};
    }
    return process.readAllStandardOutput();
}

// The text of each page, as pdftotext reads it (pages end with a form feed).
inline QStringList pageTexts(const QByteArray& document) {
    const QByteArray text = runPdfTool(QStringLiteral("pdftotext"),
                                       {QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                        QStringLiteral("%PDF%"), QStringLiteral("-")},
                                       document);
    QStringList pages = QString::fromUtf8(text).split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

// The document outline's top level: title and 1-based page of each entry.
inline QList<std::pair<QString, int>> outline(const QByteArray& pdf) {
    const QByteArray json =
        runPdfTool(QStringLiteral("qpdf"),
                   {QStringLiteral("--json=2"), QStringLiteral("--json-key=outlines"),
                    QStringLiteral("%PDF%")},
                   pdf);
    QList<std::pair<QString, int>> entries;
    if (json.isEmpty())
        return entries;
    const nlohmann::json document = nlohmann::json::parse(json.toStdString());
    for (const auto& entry : document.at("outlines"))
        entries.append({QString::fromStdString(entry.at("title").get<std::string>()),
                        entry.at("destpageposfrom1").get<int>()});
    return entries;
}

} // namespace zestrel::testing
