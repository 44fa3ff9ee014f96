/*
 * Stores services as child objects whose object name is the lookup key; of() finds the registry
 * itself the same way among its owner's direct children.
 */
#include "services/service_registry.h"

namespace zestrel::services {

ServiceRegistry::ServiceRegistry(QObject* owner)
    : QObject(owner) {
    setObjectName(QLatin1String(objectName));
}

bool ServiceRegistry::add(const QString& name, QObject* service) {
    // A refused service keeps its parent and name, so its ownership does not change.
    if (names_.contains(name))
        return false;
    service->setParent(this);
    service->setObjectName(name);
    names_.append(name);
    return true;
}

QObject* ServiceRegistry::service(const QString& name) const {
    return findChild<QObject*>(name, Qt::FindDirectChildrenOnly);
}

ServiceRegistry* ServiceRegistry::of(const QObject* owner) {
    return owner->findChild<ServiceRegistry*>(QLatin1String(objectName),
                                              Qt::FindDirectChildrenOnly);
}

} // namespace zestrel::services
