#pragma once

#include <QString>
#include <QStringList>

namespace zestrel::services {

// Puts text on the system clipboard, for a "copy" button.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void setText(const QString& text) = 0;
};

// The system's clipboard (QClipboard); needs the GUI application.
class SystemClipboard : public Clipboard {
public:
    void setText(const QString& text) override;
};

// A Clipboard for tests: records what was copied.
class RecordingClipboard : public Clipboard {
public:
    void setText(const QString& text) override { texts.append(text); }
    QStringList texts;
};

} // namespace zestrel::services
