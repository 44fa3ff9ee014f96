/*
 * Converts the UTF-16 command line into the UTF-8 strings the engine is given. entryArguments
 * passes each argument after the first through utf16ToUtf8, which joins surrogate pairs into code
 * points and lets appendUtf8 write their bytes. Nothing is kept between calls.
 */
#include "arguments.h"

namespace zestrel::host {

namespace {

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Expects a code point of at most 0x10FFFF that is no surrogate; utf16ToUtf8 rules out both before
// calling.
void appendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

} // namespace

std::optional<std::string> utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // Only a starting size: a single unit can need three bytes, so the string may still grow.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (isHighSurrogate(unit)) {
            // The bounds test comes first, so a high surrogate at the very end is refused without
            // reading past the view.
            if (i + 1 >= text.size() || !isLowSurrogate(text[i + 1]))
                return std::nullopt;
            const char32_t high = unit - 0xD800;
            // The increment consumes the low half, so the loop does not meet it again. D83D DE00
            // gives high 0x3D and low 0x200, hence 0x10000 + 0xF600 = 0x1F600.
            const char32_t low = text[++i] - 0xDC00;
            appendUtf8(out, 0x10000 + ((high << 10) | low));
        } else if (isLowSurrogate(unit)) {
            return std::nullopt;
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::vector<std::string> entryArguments(const std::vector<std::u16string>& commandLine) {
    std::vector<std::string> arguments;
    for (std::size_t i = 1; i < commandLine.size(); ++i)
        arguments.push_back(utf16ToUtf8(commandLine[i]).value_or(std::string()));
    return arguments;
}

} // namespace zestrel::host
