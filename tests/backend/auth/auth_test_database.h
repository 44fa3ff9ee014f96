#pragma once

#include "db/postgres_cluster.h"

#include <memory>
#include <QByteArray>
#include <QTemporaryDir>

namespace zestrel::testing {

// A throw-away PostgreSQL with the prelude and the project's migrations (when there are
// any) applied: the database the auth service meets in production.
class AuthTestDatabase {
public:
    // Starts the cluster; throws std::runtime_error with the reason when that fails.
    AuthTestDatabase();
    ~AuthTestDatabase();

    QByteArray conninfo() const { return cluster_->superuserConnInfo(); }
    bool hasProfiles() const { return hasProfiles_; }

private:
    QTemporaryDir dir_;
    std::unique_ptr<backend::PostgresCluster> cluster_;
    bool hasProfiles_ = false;
};

} // namespace zestrel::testing
