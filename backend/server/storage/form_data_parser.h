#pragma once

#include <optional>
#include <QByteArray>
#include <QList>
#include <QString>

namespace zestrel::backend {

// A multipart/form-data body split into its parts (RFC 7578). Holds copies of the parts.
class MultipartForm {
public:
    struct Part {
        QString name;
        std::optional<QString> fileName; // set when the part declared a filename
        QByteArray contentType;          // empty when the part gave none
        QByteArray data;
    };

    // `contentType` is the request's Content-Type with its boundary parameter. Throws
    // std::invalid_argument when the header has no boundary or the body is not well formed.
    static MultipartForm parse(const QByteArray& contentType, const QByteArray& body);
    static bool isMultipart(const QByteArray& contentType);

    const QList<Part>& parts() const { return parts_; }
    // The first part of that name, if any.
    const Part* field(const QString& name) const;

private:
    QList<Part> parts_;
};

} // namespace zestrel::backend
