#pragma once

#include <optional>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

namespace zestrel::services {

// One entry of a chooser's type list: "PDF-Dokument" with {"pdf"}.
struct FileType {
    QString name;
    QStringList extensions; // without the dot
};

struct SaveFileRequest {
    QString suggestedName; // "rezepte.pdf"
    QList<FileType> types;
};

// The system's file dialogs. Each answers the absolute path the user picked, or nothing when
// the user cancelled. They only choose: reading and writing is the caller's.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual QCoro::Task<std::optional<QString>> chooseSaveFile(SaveFileRequest request) = 0;
    virtual QCoro::Task<std::optional<QString>> chooseImageFile() = 0;
};

// The image types the application reads.
inline FileType imageFileType() {
    return {QStringLiteral("Bilder"),
            {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
             QStringLiteral("webp"), QStringLiteral("gif"), QStringLiteral("bmp")}};
}

// A FileChooser for tests: records the requests and answers from queues (an empty queue
// answers as a cancelled dialog does).
class RecordingFileChooser : public FileChooser {
public:
    QCoro::Task<std::optional<QString>> chooseSaveFile(SaveFileRequest request) override {
        saveRequests.append(request);
        co_return saveAnswers.isEmpty() ? std::nullopt : saveAnswers.takeFirst();
    }
    QCoro::Task<std::optional<QString>> chooseImageFile() override {
        ++imageRequests;
        co_return imageAnswers.isEmpty() ? std::nullopt : imageAnswers.takeFirst();
    }

    QList<SaveFileRequest> saveRequests;
    QList<std::optional<QString>> saveAnswers;
    int imageRequests = 0;
    QList<std::optional<QString>> imageAnswers;
};

} // namespace zestrel::services
