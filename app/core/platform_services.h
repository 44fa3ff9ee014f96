#pragma once

#include "services/attention.h"
#include "services/clipboard.h"
#include "services/file_chooser.h"
#include "services/keep_awake.h"
#include "services/share.h"
#include "state/providers.h"

#include <memory>

namespace zestrel {

// The platform services screens use. Like the backend client, none has a value of its own: the
// run gives the system's (runServices() in shell/quirlo_app.h), tests give recording ones with
// overrideWithValue. Reading one from a container without it throws std::logic_error.
extern const state::Provider<std::shared_ptr<services::KeepAwake>> keepAwakeProvider;
extern const state::Provider<std::shared_ptr<services::ShareFacility>> shareFacilityProvider;
extern const state::Provider<std::shared_ptr<services::Attention>> attentionProvider;
extern const state::Provider<std::shared_ptr<services::FileChooser>> fileChooserProvider;
// Unlike the others it has a value of its own, the system's clipboard; tests give a recording
// one.
extern const state::Provider<std::shared_ptr<services::Clipboard>> clipboardProvider;

} // namespace zestrel
