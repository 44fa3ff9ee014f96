#pragma once

#include "core/recipe_import/html_document.h"

#include <memory>
#include <QByteArray>
#include <string_view>

namespace zestrel::recipe_import {

// The page's bytes parsed as HTML, decoded with the character set named by the response's
// Content-Type, else the one of a byte-order mark, else the one the page declares in a <meta>
// element, else ISO-8859-1. A name that is not recognised counts as none. Bytes that are not
// valid in that set read as U+FFFD.
std::unique_ptr<HtmlDocument> parsePage(const QByteArray& body, std::string_view contentType);

// The "charset" parameter of a Content-Type value (quotes removed), empty when there is none.
std::string_view charsetParameter(std::string_view contentType);

} // namespace zestrel::recipe_import
