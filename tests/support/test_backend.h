#pragma once

#include "backend_process.h"

#include <memory>
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zestrel::testing {

// The zestrel-backend of a test program. Inside CTest it is the suite's: one server that the
// fixture test "suite_backend_start" starts for every test that needs it, found through the
// settings file named in ZESTREL_SUITE_BACKEND. Run alone (or with extra server arguments), the
// program starts one of its own. Tests on the suite's server keep to users and families of
// their own.
class TestBackend {
public:
    explicit TestBackend(QStringList extraArguments = {});
    ~TestBackend();

    // Joins the suite's server or starts one; false with error() otherwise.
    bool start();

    const QString& url() const { return url_; }
    const QByteArray& anonKey() const { return anonKey_; }
    const QString& error() const { return error_; }
    // A server of this program alone (started here), which it may stop and restart.
    BackendProcess* own() const { return own_.get(); }

private:
    QStringList extra_;
    std::unique_ptr<BackendProcess> own_;
    QString url_;
    QByteArray anonKey_;
    QString error_;
};

} // namespace zestrel::testing
