#pragma once

#include <gumbo.h>
#include <memory>
#include <optional>
#include <QByteArray>
#include <string>
#include <string_view>
#include <vector>

namespace zestrel::recipe_import {

// An HTML page parsed by gumbo into a tree that lives as long as this object.
class HtmlDocument {
public:
    // `utf8`: the page's text in UTF-8; invalid sequences read as U+FFFD.
    explicit HtmlDocument(QByteArray utf8);
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    const GumboNode* root() const { return output_->document; }

private:
    class Arena;
    QByteArray text_; // gumbo keeps pointers into it
    std::unique_ptr<Arena> arena_;
    GumboOutput* output_ = nullptr;
};

// Calls `visit` for every element below `node` in document order (template contents are not
// part of the document); its answer says whether to go on into that element's children.
// Iterative, so deeply nested pages cannot exhaust the stack.
template <typename Visit> void forEachElement(const GumboNode* node, Visit&& visit);

bool isElement(const GumboNode* node, GumboTag tag);
// The attribute's value, or nothing when the element does not have it.
std::optional<std::string_view> attribute(const GumboNode* element, const char* name);

// Text of all text nodes below `node`, in document order, as written.
std::string textContent(const GumboNode* node);
// Text as it reads: whitespace runs become one space, and with `keepLines` paragraphs, list
// items, other blocks and <br> start new lines. Script and style contents are left out; lines
// are trimmed and empty ones dropped.
std::string readableText(const GumboNode* node, bool keepLines);

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
std::string_view trimmedAscii(std::string_view text);

// Pushes the element children of a document or element node, last first.
void pushChildElements(const GumboNode* node, std::vector<const GumboNode*>& pending);

template <typename Visit> void forEachElement(const GumboNode* node, Visit&& visit) {
    std::vector<const GumboNode*> pending;
    pushChildElements(node, pending);
    while (!pending.empty()) {
        const GumboNode* current = pending.back();
        pending.pop_back();
        if (visit(current))
            pushChildElements(current, pending);
    }
}

} // namespace zestrel::recipe_import
