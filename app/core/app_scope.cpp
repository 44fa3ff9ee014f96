/*
 * Keeps the current container and UI service in two file-level pointers that the free functions
 * read and AppScope swaps. The constructor saves the previous pair and the destructor puts it
 * back. Scopes must therefore end in reverse order of creation, or an outdated pair returns.
 */
#include "core/app_scope.h"

#include <stdexcept>

namespace zestrel {

namespace {

// Only touched on the GUI thread.
state::ProviderContainer* currentContainer = nullptr;
UiService* currentUi = nullptr;

} // namespace

state::ProviderContainer& appContainer() {
    if (!currentContainer)
        throw std::logic_error("no AppScope is installed");
    return *currentContainer;
}

UiService& uiService() {
    if (!currentUi)
        throw std::logic_error("no AppScope is installed");
    return *currentUi;
}

bool hasAppScope() {
    return currentContainer != nullptr;
}

AppScope::AppScope(state::ProviderContainer& container, UiService& ui)
    : previousContainer_(currentContainer)
    , previousUi_(currentUi) {
    currentContainer = &container;
    currentUi = &ui;
}

AppScope::~AppScope() {
    currentContainer = previousContainer_;
    currentUi = previousUi_;
}

} // namespace zestrel
