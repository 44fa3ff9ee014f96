/*
 * Chooses a character set for the bytes of a page and parses them as HTML. The response's
 * Content-Type and a byte-order mark are tried before any parsing; only when both give nothing are
 * the raw bytes parsed, to look for a declaration in the page itself. That first tree is returned
 * when the bytes count as UTF-8 or are plain ASCII, otherwise the page is converted and parsed
 * again.
 */
#include "core/recipe_import/page_decoding.h"

#include <optional>
#include <QString>
#include <QStringDecoder>

namespace zestrel::recipe_import {
namespace {

std::optional<QStringDecoder> decoderFor(std::string_view name) {
    name = trimmedAscii(name);
    if (name.empty())
        return std::nullopt;
    // The view need not end in a null byte, so the name is copied into a QByteArray, which does.
    QStringDecoder decoder(QByteArray(name.data(), qsizetype(name.size())).constData());
    if (!decoder.isValid())
        return std::nullopt;
    return decoder;
}

bool isUtf8(const QStringDecoder& decoder) {
    return qstrcmp(decoder.name(), "UTF-8") == 0;
}

std::optional<QStringDecoder> decoderOfByteOrderMark(const QByteArray& body) {
    if (body.startsWith("\xEF\xBB\xBF"))
        return QStringDecoder(QStringDecoder::Utf8);
    if (body.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE);
    if (body.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE);
    return std::nullopt;
}

// The charset of the first <meta charset> or <meta http-equiv="Content-Type" content="…">.
std::optional<std::string_view> declaredCharset(const HtmlDocument& document) {
    std::optional<std::string_view> found;
    forEachElement(document.root(), [&found](const GumboNode* element) {
        // Elements already waiting are still visited after a hit; this keeps the first
        // declaration.
        if (found)
            return false;
        if (!isElement(element, GUMBO_TAG_META))
            return true;
        if (const auto charset = attribute(element, "charset")) {
            found = *charset;
        } else if (const auto equiv = attribute(element, "http-equiv");
                   equiv && equalsIgnoringAsciiCase(trimmedAscii(*equiv), "content-type")) {
            // An http-equiv element without a charset does not end the search.
            if (const auto content = attribute(element, "content");
                content && !charsetParameter(*content).empty())
                found = charsetParameter(*content);
        }
        return false;
    });
    return found;
}

bool isAscii(const QByteArray& bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

QByteArray toUtf8(const QByteArray& body, QStringDecoder& decoder) {
    // No conversion is needed, as HtmlDocument takes UTF-8 and copes with invalid bytes. Only the
    // mark is cut off.
    if (isUtf8(decoder))
        return body.startsWith("\xEF\xBB\xBF") ? body.mid(3) : body;
    QByteArray bytes = body;
    if (decoder.name() && QByteArray(decoder.name()).startsWith("UTF-16") &&
        (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")))
        bytes.remove(0, 2);
    return QString(decoder.decode(bytes)).toUtf8();
}

} // namespace

// For text/html; charset="utf-8" the loop starts at the semicolon at 9, cuts out the rest,
// compares the trimmed name and takes off the quotes, which leaves utf-8. The first charset
// parameter decides, even if it is empty. The result is a view into contentType.
std::string_view charsetParameter(std::string_view contentType) {
    size_t start = contentType.find(';');
    while (start != std::string_view::npos) {
        const size_t end = contentType.find(';', start + 1);
        std::string_view parameter = contentType.substr(
            start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
        // Advanced before the continue below, or a parameter with another name would be looked at
        // forever.
        start = end;
        const size_t equals = parameter.find('=');
        if (equals == std::string_view::npos ||
            !equalsIgnoringAsciiCase(trimmedAscii(parameter.substr(0, equals)), "charset"))
            continue;
        std::string_view value = trimmedAscii(parameter.substr(equals + 1));
        // The length test keeps a lone quote from counting as both the opening and the closing
        // one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return trimmedAscii(value);
    }
    return {};
}

std::unique_ptr<HtmlDocument> parsePage(const QByteArray& body, std::string_view contentType) {
    std::optional<QStringDecoder> decoder = decoderFor(charsetParameter(contentType));
    if (!decoder)
        decoder = decoderOfByteOrderMark(body);
    if (decoder)
        return std::make_unique<HtmlDocument>(toUtf8(body, *decoder));

    // The <meta> declaration is ASCII in every charset a page can declare there, so a first
    // parse of the raw bytes finds it. Most pages declare UTF-8, and that parse is the page.
    auto document = std::make_unique<HtmlDocument>(body);
    const std::optional<std::string_view> declared = declaredCharset(*document);
    if (declared)
        decoder = decoderFor(*declared);
    if (decoder && decoder->name() && QByteArray(decoder->name()).startsWith("UTF-16"))
        decoder = QStringDecoder(QStringDecoder::Utf8); // what a browser does with this lie
    if (!decoder) {
        // ASCII bytes mean the same in Latin-1 and UTF-8, so the tree already built can be used.
        if (isAscii(body))
            return document;
        decoder = QStringDecoder(QStringDecoder::Latin1);
    }
    if (isUtf8(*decoder))
        return document;
    return std::make_unique<HtmlDocument>(toUtf8(body, *decoder));
}

} // namespace zestrel::recipe_import
