/*
 * Turns the postgres_changes part of a channel join into binding requests, builds the reply that
 * echoes them with ids, and parses the filter text. readBindingRequests checks types and presence
 * but does not judge event names or filters; filters are parsed separately by parseEqFilter, which
 * reports problems with its own exception type. Ids are derived from the request's content, so no
 * counter or stored state is involved.
 */
#include "realtime/binding_request.h"

#include <QCryptographicHash>

namespace zestrel::backend {

namespace {

// A missing key and an explicit null both count as absent; any other non-string value fails the
// whole join.
std::optional<std::string> optionalText(const Json& entry, const char* key) {
    const auto found = entry.find(key);
    if (found == entry.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        throw JoinConfigError(std::string("postgres_changes: \"") + key + "\" must be a string");
    return found->get<std::string>();
}

// Stable across restarts and processes, positive, and small enough for a JavaScript number.
int entryId(const BindingRequest& request) {
    // The "=" before a filter keeps an empty filter apart from none: the last part is "=" in one
    // case and "" in the other. Changing this layout changes the ids clients are given.
    const std::string key = request.event + '\n' + request.schema + '\n' + request.table + '\n' +
                            (request.filter ? "=" + *request.filter : std::string());
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(key), QCryptographicHash::Sha1);
    // The first four digest bytes are read big-endian. The quint8 casts matter where char is
    // signed, since a byte such as 0xF0 would otherwise be sign-extended and spill into the higher
    // bits.
    const quint32 value = (quint32(quint8(digest[0])) << 24) | (quint32(quint8(digest[1])) << 16) |
                          (quint32(quint8(digest[2])) << 8) | quint32(quint8(digest[3]));
    // Keeps the low 27 bits, at most 134217727. A digest starting FF 00 00 01 gives 0x07000001,
    // which is 117440513.
    const int id = int(value & 0x07FFFFFF);
    return id == 0 ? 1 : id; // the client treats 0 as "no id"
}

} // namespace

std::vector<BindingRequest> readBindingRequests(const Json& joinPayload) {
    std::vector<BindingRequest> requests;
    // A payload or config that is not an object yields no bindings, while a postgres_changes of
    // the wrong type throws.
    if (!joinPayload.is_object())
        return requests;
    const auto config = joinPayload.find("config");
    if (config == joinPayload.end() || !config->is_object())
        return requests;
    const auto changes = config->find("postgres_changes");
    if (changes == config->end() || changes->is_null())
        return requests;
    if (!changes->is_array())
        throw JoinConfigError("postgres_changes must be a list");
    for (const Json& entry : *changes) {
        if (!entry.is_object())
            throw JoinConfigError("postgres_changes entries must be objects");
        BindingRequest request;
        request.entry = entry;
        const auto event = optionalText(entry, "event");
        const auto schema = optionalText(entry, "schema");
        if (!event || !schema)
            throw JoinConfigError("postgres_changes entries need \"event\" and \"schema\"");
        request.event = *event;
        request.schema = *schema;
        request.table = optionalText(entry, "table").value_or(std::string());
        request.filter = optionalText(entry, "filter");
        // Has to come after the four fields are set, because the id is a hash of them.
        request.id = entryId(request);
        requests.push_back(std::move(request));
    }
    return requests;
}

Json bindingReply(const std::vector<BindingRequest>& requests) {
    Json list = Json::array();
    for (const BindingRequest& request : requests) {
        Json echoed = Json::object();
        echoed["id"] = request.id;
        // An "id" sent by the client is skipped, or it would overwrite the computed one.
        for (const auto& [key, value] : request.entry.items())
            if (key != "id")
                echoed[key] = value;
        list.push_back(std::move(echoed));
    }
    return Json{{"postgres_changes", std::move(list)}};
}

EqFilter parseEqFilter(const std::string& filter) {
    const auto equals = filter.find('=');
    if (equals == std::string::npos || equals == 0)
        throw FilterError("expected column=eq.value, got \"" + filter + "\"");
    // The first dot after "=" ends the operator, so later dots stay in the value: "id=eq.1.5"
    // gives column "id" and value "1.5". "id=eq." is accepted with an empty value.
    const auto dot = filter.find('.', equals + 1);
    if (dot == std::string::npos)
        throw FilterError("expected column=eq.value, got \"" + filter + "\"");
    const std::string op = filter.substr(equals + 1, dot - equals - 1);
    if (op != "eq")
        throw FilterError("operator \"" + op + "\" is not supported, only eq");
    return {filter.substr(0, equals), filter.substr(dot + 1)};
}

} // namespace zestrel::backend
