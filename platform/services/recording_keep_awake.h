#pragma once

#include "services/keep_awake.h"

#include <QStringList>

namespace zestrel::services {

// A KeepAwake for tests: records every call ("hold", "release") and whether it is held.
class RecordingKeepAwake : public KeepAwake {
public:
    void hold() override {
        calls.append(QStringLiteral("hold"));
        held = true;
    }
    void release() override {
        calls.append(QStringLiteral("release"));
        held = false;
    }

    QStringList calls;
    bool held = false;
};

} // namespace zestrel::services
