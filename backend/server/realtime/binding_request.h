#pragma once

#include "realtime/phoenix_message.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zestrel::backend {

// A join whose config cannot be read; the text becomes the join's error reason.
class JoinConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One entry of a join's config.postgres_changes.
struct BindingRequest {
    Json entry;        // as sent; the join reply echoes it
    std::string event; // "*", "INSERT", "UPDATE" or "DELETE" when valid
    std::string schema;
    std::string table; // empty: every published table of the schema
    std::optional<std::string> filter;
    int id = 0; // the same entry always gets the same id
};

// Reads config.postgres_changes of a join payload; no config means no bindings. Throws
// JoinConfigError when an entry lacks a string "event" or "schema", or carries a "table" or
// "filter" that is not a string.
std::vector<BindingRequest> readBindingRequests(const Json& joinPayload);

// The join reply's response: each entry echoed in order, with its id in front.
Json bindingReply(const std::vector<BindingRequest>& requests);

struct EqFilter {
    std::string column;
    std::string value;
};

// A filter that cannot be used; the text names what is wrong.
class FilterError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "column=eq.value"; the value is everything after "eq.", dots and all.
EqFilter parseEqFilter(const std::string& filter);

} // namespace zestrel::backend
