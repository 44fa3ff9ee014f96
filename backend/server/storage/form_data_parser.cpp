/*
 * Splits a multipart body into parts held in memory. parse() takes the boundary from the
 * Content-Type header, moves from delimiter to delimiter and hands the bytes between two of them
 * to parsePart(), which separates headers from data. headerParameter() serves both the request
 * header and the part headers. Malformed input ends in std::invalid_argument, so no partly filled
 * form is returned.
 */
#include "storage/form_data_parser.h"

#include <stdexcept>

namespace zestrel::backend {

namespace {

// Parameters of a header value such as `form-data; name="x"; filename="a b.jpg"`. Quoted
// values may hold ';' and escaped quotes.
std::optional<QByteArray> headerParameter(const QByteArray& value, const QByteArray& wanted) {
    qsizetype i = value.indexOf(';');
    // At the top of each round i stands on the ';' before the next parameter, or is -1 when none
    // is left.
    while (i >= 0 && i < value.size()) {
        ++i;
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
            ++i;
        const qsizetype eq = value.indexOf('=', i);
        if (eq < 0)
            return std::nullopt;
        // Keys are lowered before the comparison, so `wanted` must be given in lower case.
        const QByteArray key = value.mid(i, eq - i).trimmed().toLower();
        i = eq + 1;
        QByteArray parameter;
        if (i < value.size() && value[i] == '"') {
            ++i;
            while (i < value.size() && value[i] != '"') {
                // A backslash is dropped and the character after it taken as it is, so a\"b yields
                // a"b and the escaped quote does not end the value.
                if (value[i] == '\\' && i + 1 < value.size())
                    ++i;
                parameter += value[i++];
            }
            i = value.indexOf(';', i);
        } else {
            const qsizetype end = value.indexOf(';', i);
            parameter = value.mid(i, end < 0 ? -1 : end - i).trimmed();
            i = end;
        }
        if (key == wanted)
            return parameter;
    }
    return std::nullopt;
}

MultipartForm::Part parsePart(const QByteArray& raw) {
    const qsizetype headerEnd = raw.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        throw std::invalid_argument("multipart part without header end");
    MultipartForm::Part part;
    bool sawDisposition = false;
    // Splitting at '\n' leaves a '\r' at the end of the lines, which the trimming below removes.
    for (const QByteArray& line : raw.left(headerEnd).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-disposition") {
            if (!value.toLower().startsWith("form-data"))
                throw std::invalid_argument("multipart part is not form-data");
            sawDisposition = true;
            part.name = QString::fromUtf8(headerParameter(value, "name").value_or(QByteArray()));
            // An empty filename="" still sets fileName, which keeps a file field with no file
            // chosen apart from a plain field.
            if (const auto file = headerParameter(value, "filename"))
                part.fileName = QString::fromUtf8(*file);
        } else if (name == "content-type") {
            part.contentType = value;
        }
    }
    if (!sawDisposition)
        throw std::invalid_argument("multipart part without Content-Disposition");
    part.data = raw.mid(headerEnd + 4);
    return part;
}

} // namespace

bool MultipartForm::isMultipart(const QByteArray& contentType) {
    return contentType.trimmed().toLower().startsWith("multipart/form-data");
}

MultipartForm MultipartForm::parse(const QByteArray& contentType, const QByteArray& body) {
    const auto boundary = headerParameter(contentType, "boundary");
    if (!isMultipart(contentType) || !boundary || boundary->isEmpty() || boundary->size() > 200)
        throw std::invalid_argument("multipart body without boundary");
    const QByteArray delimiter = "--" + *boundary;
    qsizetype position = body.indexOf(delimiter);
    // Only a preamble may come before the first delimiter, and it must end a line.
    if (position < 0 || (position > 0 && (position < 2 || body.mid(position - 2, 2) != "\r\n")))
        throw std::invalid_argument("multipart body without opening boundary");
    MultipartForm form;
    // The line break before a delimiter belongs to the delimiter, so searching with it included
    // keeps it out of the part's data.
    const QByteArray separator = "\r\n" + delimiter;
    while (true) {
        // Position is at the start of a delimiter here. With boundary "X" the delimiter "--X" has
        // 3 bytes: a body starting "--X\r\n" moves position from 0 to 3, and past the line break
        // to 5, where the part begins.
        position += delimiter.size();
        // Two dashes mark the closing delimiter; whatever follows it is ignored.
        if (body.mid(position, 2) == "--")
            return form;
        // Transport padding may follow a delimiter before its line break.
        while (position < body.size() && (body[position] == ' ' || body[position] == '\t'))
            ++position;
        if (body.mid(position, 2) != "\r\n")
            throw std::invalid_argument("malformed multipart boundary line");
        position += 2;
        const qsizetype next = body.indexOf(separator, position);
        if (next < 0)
            throw std::invalid_argument("multipart body without closing boundary");
        form.parts_.append(parsePart(body.mid(position, next - position)));
        // Skips the separator's line break, so that position is on the dashes again for the next
        // round.
        position = next + 2;
    }
}

// The pointer refers into this form's own list, so it must not outlive the form.
const MultipartForm::Part* MultipartForm::field(const QString& name) const {
    for (const Part& part : parts_)
        if (part.name == name)
            return &part;
    return nullptr;
}

} // namespace zestrel::backend
