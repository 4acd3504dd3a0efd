// The argument reader: one named argument of a page call, converted by the
// JSON reader. Errors read "invalid args `{key}` for command `{name}`: {reason}".

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "shell/shell.h"

namespace qv::shell {
namespace {

// Every argument error passes through here, so the key and command always lead the message; key
// "id" of command "open" gives "invalid args `id` for command `open`: " followed by the reason.
Error invalid_args(const CommandCall& call, std::string_view key, const std::string& reason) {
    return fail("invalid args `" + std::string(key) + "` for command `" + call.command() + "`: " + reason);
}

Error missing_key(const CommandCall& call, std::string_view key) {
    return invalid_args(call, key, "command " + call.command() + " missing required key " + std::string(key));
}

Error bytes_payload(const CommandCall& call, std::string_view key) {
    return invalid_args(call, key,
                        "command " + call.command() + " expected a value for key " + std::string(key) +
                            " but the IPC call used a bytes payload");
}

// The JSON reader's conversion message.
std::string wrong_type(std::string_view expected, const nlohmann::json& value) {
    // The reason text uses the JSON library's type names; a string where a number was wanted reads
    // "type must be number, but is string".
    return "type must be " + std::string(expected) + ", but is " + value.type_name();
}

}  // namespace

Result<nlohmann::json> required_arg(const CommandCall& call, std::string_view key) {
    // A call whose payload is raw bytes has no named arguments, so every key lookup fails with the
    // same message.
    if (call.payload() == PayloadKind::bytes) return bytes_payload(call, key);
    const nlohmann::json& args = call.args();
    // Arguments that are not a JSON object, such as an array or a scalar, are treated as if the
    // key were absent.
    if (!args.is_object()) return missing_key(call, key);
    auto it = args.find(key);
    if (it == args.end()) return missing_key(call, key);
    return *it;
}

Result<std::optional<nlohmann::json>> optional_arg(const CommandCall& call, std::string_view key) {
    if (call.payload() == PayloadKind::bytes) return bytes_payload(call, key);
    const nlohmann::json& args = call.args();
    // Unlike required_arg, a non-object argument set, an absent key and an explicit null all give
    // an empty optional; only a bytes payload is an error.
    if (!args.is_object()) return std::optional<nlohmann::json>();
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return std::optional<nlohmann::json>();
    return std::optional<nlohmann::json>(*it);
}

Result<std::string> string_arg(const CommandCall& call, std::string_view key) {
    auto value = required_arg(call, key);
    if (!value) return std::move(value).take_error();
    if (!value->is_string()) return invalid_args(call, key, wrong_type("string", *value));
    return value->get<std::string>();
}

Result<std::optional<std::string>> optional_string_arg(const CommandCall& call, std::string_view key) {
    auto value = optional_arg(call, key);
    if (!value) return std::move(value).take_error();
    if (!*value) return std::optional<std::string>();
    if (!(*value)->is_string()) return invalid_args(call, key, wrong_type("string", **value));
    return std::optional<std::string>((*value)->get<std::string>());
}

Result<std::int64_t> int64_arg(const CommandCall& call, std::string_view key) {
    auto value = required_arg(call, key);
    if (!value) return std::move(value).take_error();
    const nlohmann::json& v = *value;
    // Tested before is_number_integer, which is also true for unsigned values: 2^63 is stored
    // unsigned and would wrap if read as int64, so it is compared with INT64_MAX instead.
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return invalid_args(call, key, "number " + std::to_string(n) + " is out of range for a signed 64-bit integer");
        return static_cast<std::int64_t>(n);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        // Integers beyond 64 bits reach us as floating-point numbers.
        double d = v.get<double>();
        // A whole float of magnitude at least 2^63, such as 1e19, gets the range message; any
        // other float, whole like 3.0 or not like 1.5, is rejected as not an integer.
        if (std::trunc(d) == d && std::fabs(d) >= 9223372036854775808.0)
            return invalid_args(call, key, "number " + v.dump() + " is out of range for a signed 64-bit integer");
        return invalid_args(call, key, "type must be an integer, but is " + v.dump());
    }
    // Strings, booleans, arrays and objects fall through to the type message.
    return invalid_args(call, key, wrong_type("number", v));
}

}  // namespace qv::shell
