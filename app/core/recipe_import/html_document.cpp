/*
 * Parses a page with gumbo into a tree and offers helpers to walk it and take out text and
 * attributes. The document owns both the page's bytes and the arena with the nodes, so node
 * pointers and attribute views are valid only as long as it lives. The walks use a stack of their
 * own instead of recursion, so deep nesting costs heap and not call stack. Children are pushed
 * last to first, which makes them come off in document order.
 */
#include "core/recipe_import/html_document.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace zestrel::recipe_import {

// All of gumbo's memory for one page, released at once. Freeing gumbo's tree node by node is
// recursive and would overflow the stack on a deeply nested page; it is also slower.
class HtmlDocument::Arena {
public:
    // Gumbo's allocator hooks are plain C functions; the arena comes back to them as the userdata
    // pointer set in the constructor.
    static void* allocate(void* arena, size_t size) {
        return static_cast<Arena*>(arena)->allocate(size);
    }
    // Gumbo grows its buffers by allocating anew and freeing the old one, which is mostly the
    // latest allocation: that one is given back.
    static void release(void* arena, void* pointer) {
        static_cast<Arena*>(arena)->release(pointer);
    }

private:
    static constexpr size_t blockSize = 256 * 1024;
    static constexpr size_t alignment = 16;

    void* allocate(size_t size) {
        // Rounds up to a multiple of 16 and to at least 16, so 20 becomes 32 and 0 becomes 16. The
        // cursor thus keeps the alignment of the block's start, and two allocations never share an
        // address.
        size = std::max<size_t>((size + alignment - 1) & ~(alignment - 1), alignment);
        if (size > left_) {
            // A request above 256 KiB gets a block of exactly its size. What was left in the
            // previous block stays unused.
            const size_t length = std::max(size, blockSize);
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(length));
            cursor_ = blocks_.back().get();
            left_ = length;
        }
        last_ = cursor_;
        cursor_ += size;
        left_ -= size;
        return last_;
    }

    void release(void* pointer) {
        // Only the latest allocation can be taken back, and only one step deep, as last_ is then
        // cleared. Other memory waits for the arena's end.
        if (pointer && pointer == last_) {
            left_ += size_t(cursor_ - last_);
            cursor_ = last_;
            last_ = nullptr;
        }
    }

    std::vector<std::unique_ptr<char[]>> blocks_;
    char* cursor_ = nullptr;
    char* last_ = nullptr;
    size_t left_ = 0;
};

HtmlDocument::HtmlDocument(QByteArray utf8)
    : text_(std::move(utf8))
    , arena_(std::make_unique<Arena>()) {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &Arena::allocate;
    options.deallocator = &Arena::release;
    options.userdata = arena_.get();
    options.max_errors = 0; // parse errors are of no use here
    // Parses the member, not the moved-from parameter: gumbo's nodes keep pointers into the source
    // text, so text_ must stay unchanged while the tree is in use.
    output_ = gumbo_parse_with_options(&options, text_.constData(), size_t(text_.size()));
}

// The arena holds the whole tree.
HtmlDocument::~HtmlDocument() = default;

namespace {

// Gives null for nodes without a child list, such as text and comments, so callers must check
// before they walk on.
const GumboVector* childrenOf(const GumboNode* node) {
    switch (node->type) {
    case GUMBO_NODE_DOCUMENT:
        return &node->v.document.children;
    case GUMBO_NODE_ELEMENT:
        return &node->v.element.children;
    default:
        return nullptr;
    }
}

bool isText(const GumboNode* node) {
    return node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
           node->type == GUMBO_NODE_CDATA;
}

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Elements that stand on lines of their own in readableText(). A br is not among them, as it
// breaks once and has no closing break.
bool startsBlock(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_HR:
        return true;
    default:
        return false;
    }
}

bool hasNoReadableText(GumboTag tag) {
    return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_NOSCRIPT;
}

// Collapses space runs inside each line, trims the lines and drops the empty ones.
std::string tidyLines(const std::string& raw) {
    std::string result;
    size_t start = 0;
    // The bound includes raw.size(), so the last line is handled even without a newline at its
    // end; start then moves past the size and ends the loop.
    while (start <= raw.size()) {
        size_t end = raw.find('\n', start);
        if (end == std::string::npos)
            end = raw.size();
        std::string line;
        bool pendingSpace = false;
        for (size_t i = start; i < end; ++i) {
            if (raw[i] == ' ') {
                // A space is only noted here and written before the next visible character.
                // Leading and trailing ones are never written: "  2   Eier " becomes "2 Eier".
                pendingSpace = !line.empty();
                continue;
            }
            if (pendingSpace)
                line += ' ';
            pendingSpace = false;
            line += raw[i];
        }
        if (!line.empty()) {
            if (!result.empty())
                result += '\n';
            result += line;
        }
        start = end + 1;
    }
    return result;
}

} // namespace

// Adds only the direct child elements. A caller that pops from the back and calls this for each
// popped node visits the elements in document order.
void pushChildElements(const GumboNode* node, std::vector<const GumboNode*>& pending) {
    const GumboVector* children = childrenOf(node);
    if (!children)
        return;
    for (unsigned i = children->length; i-- > 0;) {
        const auto* child = static_cast<const GumboNode*>(children->data[i]);
        if (child->type == GUMBO_NODE_ELEMENT)
            pending.push_back(child);
    }
}

bool isElement(const GumboNode* node, GumboTag tag) {
    // The type is checked first because v is a union whose element member holds only for element
    // nodes.
    return node->type == GUMBO_NODE_ELEMENT && node->v.element.tag == tag;
}

std::optional<std::string_view> attribute(const GumboNode* element, const char* name) {
    if (element->type != GUMBO_NODE_ELEMENT)
        return std::nullopt;
    // The view points into the tree. An attribute that is present but empty gives an empty view,
    // not nullopt.
    if (const GumboAttribute* found = gumbo_get_attribute(&element->v.element.attributes, name))
        return std::string_view(found->value);
    return std::nullopt;
}

// Joins the text as it stands, with its whitespace and including that of script elements, which
// readableText() leaves out.
std::string textContent(const GumboNode* node) {
    std::string text;
    std::vector<const GumboNode*> pending{node};
    while (!pending.empty()) {
        const GumboNode* current = pending.back();
        pending.pop_back();
        if (isText(current)) {
            text += current->v.text.text;
        } else if (const GumboVector* children = childrenOf(current)) {
            for (unsigned i = children->length; i-- > 0;)
                pending.push_back(static_cast<const GumboNode*>(children->data[i]));
        }
    }
    return text;
}

std::string readableText(const GumboNode* node, bool keepLines) {
    // A null entry closes the block element below it.
    std::string raw;
    // For <p>a</p><p>b</p> the result is "a" and "b" on two lines with keepLines, and "a b"
    // without.
    const char lineBreak = keepLines ? '\n' : ' ';
    std::vector<const GumboNode*> pending{node};
    while (!pending.empty()) {
        const GumboNode* current = pending.back();
        pending.pop_back();
        if (!current) {
            raw += lineBreak;
            continue;
        }
        if (isText(current)) {
            // Newlines in the source are mere spaces in HTML, so only markup puts line breaks into
            // raw. Bytes of multi-byte UTF-8 characters match no ASCII space and pass unchanged.
            for (const char* c = current->v.text.text; *c; ++c)
                raw += isAsciiSpace(*c) ? ' ' : *c;
            continue;
        }
        const GumboVector* children = childrenOf(current);
        if (!children)
            continue;
        if (current->type == GUMBO_NODE_ELEMENT) {
            const GumboTag tag = current->v.element.tag;
            if (hasNoReadableText(tag))
                continue;
            if (tag == GUMBO_TAG_BR) {
                raw += lineBreak;
                continue;
            }
            if (startsBlock(tag)) {
                raw += lineBreak;
                // Pushed before the children, so it comes off after the last of them and their
                // descendants.
                pending.push_back(nullptr);
            }
        }
        for (unsigned i = children->length; i-- > 0;)
            pending.push_back(static_cast<const GumboNode*>(children->data[i]));
    }
    return tidyLines(raw);
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Takes both ends, so texts of different length are unequal. Bytes outside A to Z are compared
    // as they are: "Ä" and "ä" differ.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Returns a part of the caller's text without copying, so that text must outlive the result; text
// of spaces alone gives an empty view.
std::string_view trimmedAscii(std::string_view text) {
    while (!text.empty() && isAsciiSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace zestrel::recipe_import
