/*
 * Carries a failed request's status, code and message up the stack as an exception, then renders
 * them as the response. The factories set the extra fields that toResponse() looks at to choose or
 * extend the body.
 */
#include "auth/auth_error.h"

#include <nlohmann/json.hpp>
#include <QUuid>

namespace zestrel::backend {

// The base class is initialised first, so what() gets its copy before the last line moves
// `message` away.
AuthError::AuthError(int status, QByteArray code, QString message)
    : std::runtime_error(message.toStdString())
    , status_(status)
    , code_(std::move(code))
    , message_(std::move(message)) {}

AuthError AuthError::oauth(int status, QByteArray error, QString description) {
    AuthError e(status, std::move(error), std::move(description));
    e.oauth_ = true;
    return e;
}

AuthError AuthError::weakPassword(QString message, QStringList reasons) {
    AuthError e(422, "weak_password", std::move(message));
    e.weakPasswordReasons_ = std::move(reasons);
    return e;
}

// The OAuth form wins over `versioned`. In the unversioned form "code" is the numeric status and
// the string goes to "error_code"; in the versioned one "code" is the string.
ApiResponse AuthError::toResponse(bool versioned) const {
    nlohmann::ordered_json body;
    if (oauth_) {
        body["error"] = code_.toStdString();
        body["error_description"] = message_.toStdString();
    } else if (versioned) {
        body["code"] = code_.toStdString();
        body["message"] = message_.toStdString();
    } else {
        body["code"] = status_;
        body["error_code"] = code_.toStdString();
        body["msg"] = message_.toStdString();
        if (status_ >= 500)
            body["error_id"] = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    }
    // Added to whichever body was chosen above.
    if (!weakPasswordReasons_.isEmpty()) {
        auto reasons = nlohmann::ordered_json::array();
        for (const QString& reason : weakPasswordReasons_)
            reasons.push_back(reason.toStdString());
        body["weak_password"] = {{"reasons", reasons}};
    }
    ApiResponse response = ApiResponse::json(status_, QByteArray::fromStdString(body.dump()));
    if (!oauth_)
        response.headers.append({"x-sb-error-code", code_});
    return response;
}

} // namespace zestrel::backend
