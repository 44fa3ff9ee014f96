#pragma once

#include "support/await_task.h"

namespace zestrel::supabase::testing {

// The one helper that runs a task to its end in a nested event loop, under this suite's name.
template <typename T> T waitFor(QCoro::Task<T>&& task) {
    return zestrel::testing::awaitTask(std::move(task));
}

} // namespace zestrel::supabase::testing
