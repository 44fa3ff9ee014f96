/*
 * Supplies a web client that goes to the real network, made afresh whenever the provider is
 * computed.
 */
#include "core/recipe_import/web_client_provider.h"

#include "web/network_web_client.h"

namespace zestrel {

const state::Provider<std::shared_ptr<web::WebClient>> webClientProvider{
    "webClientProvider", [](state::Ref) -> std::shared_ptr<web::WebClient> {
        return std::make_shared<web::NetworkWebClient>();
    }};

} // namespace zestrel
