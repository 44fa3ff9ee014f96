#pragma once

#include "state/providers.h"
#include "web/web_client.h"

#include <memory>

namespace zestrel {

// The web import's way to the web: the network, or a test's loopback client.
extern const state::Provider<std::shared_ptr<web::WebClient>> webClientProvider;

} // namespace zestrel
