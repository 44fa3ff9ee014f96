#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zestrel::host {

// Strict conversion: an unpaired surrogate makes the whole text unconvertible.
std::optional<std::string> utf16ToUtf8(std::u16string_view text);

// The application's arguments from the split command line: the program path is dropped, and an
// argument that is not valid UTF-16 becomes "" so that the others keep their positions.
std::vector<std::string> entryArguments(const std::vector<std::u16string>& commandLine);

} // namespace zestrel::host
