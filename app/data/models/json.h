#pragma once

#include <nlohmann/json_fwd.hpp>

namespace zestrel {

// Backend rows and bodies; ordered so that written bodies keep their key order.
using Json = nlohmann::ordered_json;

// What the records read rows from: a Json node or a value of a parsed answer text.
class RowValue;

} // namespace zestrel
