#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace zestrel::services {

// The platform services registered on an engine, by the name they were registered under, so
// that the application can reach them through the object they hang on (the QML engine).
// Lookups go by name and meta-object, which also works from another shared library.
class ServiceRegistry : public QObject {
    Q_OBJECT
public:
    static constexpr auto objectName = "zestrel.services";

    explicit ServiceRegistry(QObject* owner);

    // Takes ownership. False when `name` is registered already.
    bool add(const QString& name, QObject* service);
    Q_INVOKABLE QObject* service(const QString& name) const;
    Q_INVOKABLE QStringList names() const { return names_; }

    // The registry hanging on `owner`, if any.
    static ServiceRegistry* of(const QObject* owner);

private:
    QStringList names_;
};

} // namespace zestrel::services
