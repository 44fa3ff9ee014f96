/*
 * Lets libpq take a connection string apart and rebuilds it as key=value text with a new login at
 * the end, so a URI and a key=value string come out in the same form.
 */
#include "db/conninfo.h"

#include <libpq-fe.h>
#include <stdexcept>

namespace zestrel::backend {

namespace {

QByteArray quoted(const QByteArray& value) {
    QByteArray out = "'";
    for (char c : value) {
        // Inside quotes libpq wants a backslash before these two: a'b becomes 'a\'b'.
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

} // namespace

QByteArray conninfoWithLogin(const QByteArray& conninfo, const QByteArray& user,
                             const QByteArray& password) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.constData(), &error);
    if (!options) {
        // Copied first, because libpq owns the message; it is null when memory ran out.
        const std::string message = error ? error : "invalid connection string";
        PQfreemem(error);
        throw std::invalid_argument(message);
    }
    QByteArray result;
    for (PQconninfoOption* option = options; option->keyword; ++option) {
        const QByteArray keyword = option->keyword;
        // Options the string did not set have a null value; leaving them out keeps libpq's
        // defaults in force.
        if (keyword == "user" || keyword == "password" || !option->val)
            continue;
        result += keyword + '=' + quoted(option->val) + ' ';
    }
    PQconninfoFree(options);
    return result + "user=" + quoted(user) + " password=" + quoted(password);
}

} // namespace zestrel::backend
