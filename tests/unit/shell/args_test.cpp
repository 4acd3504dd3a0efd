// The argument reader's answers, one row per situation a page can create.

#include <gtest/gtest.h>

#include <functional>

#include "shell_fixture.h"

namespace qv::shell {
namespace {

using Json = nlohmann::json;

// One table row holds the command and arguments a page sent, the payload kind, which reader to
// apply, and the rendered outcome expected; what also becomes the generated test's name.
struct ArgCase {
    const char* what;
    const char* command;
    Json args;
    PayloadKind payload = PayloadKind::json;
    // Reads one argument and renders the outcome as text: "ok:<dump>" or "err:<text>".
    std::function<std::string(const CommandCall&)> read;
    std::string expected;
};

// Turns a reader's Result into comparable text. Optional results print ok:none when empty and
// otherwise the JSON dump of the value, so a string reads ok:"b" and an integer reads ok:12.
template <typename T>
std::string render(const Result<T>& r) {
    if (!r) return "err:" + r.error();
    if constexpr (std::is_same_v<T, std::optional<std::string>> || std::is_same_v<T, std::optional<Json>>)
        return *r ? "ok:" + Json(**r).dump() : std::string("ok:none");
    else
        return "ok:" + Json(*r).dump();
}

// Each helper binds a key to one reader, so a row can name its reader inline: str("title") reads
// title as a required string.
auto str(const char* key) {
    return [key](const CommandCall& c) { return render(string_arg(c, key)); };
}
auto opt_str(const char* key) {
    return [key](const CommandCall& c) { return render(optional_string_arg(c, key)); };
}
auto i64(const char* key) {
    return [key](const CommandCall& c) { return render(int64_arg(c, key)); };
}
auto req(const char* key) {
    return [key](const CommandCall& c) { return render(required_arg(c, key)); };
}
auto opt(const char* key) {
    return [key](const CommandCall& c) { return render(optional_arg(c, key)); };
}

// Every failure carries this prefix naming the key and the command, followed by the reader's own
// message.
const std::string title_prefix = "err:invalid args `title` for command `desktop_notify`: ";
const std::string body_prefix = "err:invalid args `body` for command `desktop_notify`: ";
const std::string count_prefix = "err:invalid args `count` for command `desktop_set_badge`: ";

class ArgumentReader : public ::testing::TestWithParam<ArgCase> {};

TEST_P(ArgumentReader, AnswersInTheReadersWords) {
    const ArgCase& c = GetParam();
    // An empty grant set is enough, because the readers are called directly on the call object and
    // no command is dispatched.
    testing::TestShell shell(testing::context_granting({}));
    CommandCall call(c.command, c.args, c.payload, "main", "main", shell.handle(), {});
    // Success and error are both compared as one string, so a wrong message fails just as a wrong
    // value does.
    EXPECT_EQ(c.read(call), c.expected);
}

// For required readers, a non-object or null argument value reads as a missing key, while optional
// readers answer none. A bytes payload gets its own message even for an optional key. Null passes
// an optional string but fails a required one. Integers must fit int64 and have no fraction, so
// 9223372036854775807 passes, one more fails, and 12.0 fails like 1.5. Keys match
// case-sensitively.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentReader,
    ::testing::Values(
        ArgCase{"string present", "desktop_notify", {{"title", "Olá"}}, PayloadKind::json, str("title"), "ok:\"Olá\""},
        ArgCase{"required key absent", "desktop_notify", {{"body", "x"}}, PayloadKind::json, str("title"),
                title_prefix + "command desktop_notify missing required key title"},
        ArgCase{"arguments not an object", "desktop_notify", Json::array({"t"}), PayloadKind::json, str("title"),
                title_prefix + "command desktop_notify missing required key title"},
        ArgCase{"arguments null", "desktop_notify", Json(nullptr), PayloadKind::json, req("title"),
                title_prefix + "command desktop_notify missing required key title"},
        ArgCase{"bytes payload, required", "desktop_notify", Json::binary({1, 2}), PayloadKind::bytes, str("title"),
                title_prefix +
                    "command desktop_notify expected a value for key title but the IPC call used a bytes payload"},
        ArgCase{"bytes payload, optional", "desktop_notify", Json::binary({1, 2}), PayloadKind::bytes, opt_str("body"),
                body_prefix +
                    "command desktop_notify expected a value for key body but the IPC call used a bytes payload"},
        ArgCase{"string of the wrong type", "desktop_notify", {{"title", 5}}, PayloadKind::json, str("title"),
                title_prefix + "type must be string, but is number"},
        ArgCase{"required string null", "desktop_notify", {{"title", nullptr}}, PayloadKind::json, str("title"),
                title_prefix + "type must be string, but is null"},
        ArgCase{"optional absent", "desktop_notify", {{"title", "t"}}, PayloadKind::json, opt_str("body"), "ok:none"},
        ArgCase{"optional null", "desktop_notify", {{"title", "t"}, {"body", nullptr}}, PayloadKind::json, opt_str("body"),
                "ok:none"},
        ArgCase{"optional present", "desktop_notify", {{"body", "b"}}, PayloadKind::json, opt_str("body"), "ok:\"b\""},
        ArgCase{"optional of the wrong type", "desktop_notify", {{"body", 12}}, PayloadKind::json, opt_str("body"),
                body_prefix + "type must be string, but is number"},
        ArgCase{"optional raw value", "desktop_notify", {{"body", Json::array({1})}}, PayloadKind::json, opt("body"), "ok:[1]"},
        ArgCase{"optional from non-object", "desktop_notify", Json("x"), PayloadKind::json, opt("body"), "ok:none"},
        ArgCase{"integer", "desktop_set_badge", {{"count", 12}}, PayloadKind::json, i64("count"), "ok:12"},
        ArgCase{"negative integer", "desktop_set_badge", {{"count", -3}}, PayloadKind::json, i64("count"), "ok:-3"},
        ArgCase{"largest int64", "desktop_set_badge", Json::parse(R"({"count":9223372036854775807})"), PayloadKind::json,
                i64("count"), "ok:9223372036854775807"},
        ArgCase{"smallest int64", "desktop_set_badge", Json::parse(R"({"count":-9223372036854775808})"), PayloadKind::json,
                i64("count"), "ok:-9223372036854775808"},
        ArgCase{"just above int64", "desktop_set_badge", Json::parse(R"({"count":9223372036854775808})"), PayloadKind::json,
                i64("count"),
                count_prefix + "number 9223372036854775808 is out of range for a signed 64-bit integer"},
        ArgCase{"beyond 64 bits", "desktop_set_badge", Json::parse(R"({"count":1e30})"), PayloadKind::json, i64("count"),
                count_prefix + "number 1e+30 is out of range for a signed 64-bit integer"},
        ArgCase{"fraction", "desktop_set_badge", Json::parse(R"({"count":1.5})"), PayloadKind::json, i64("count"),
                count_prefix + "type must be an integer, but is 1.5"},
        ArgCase{"whole number written as a fraction", "desktop_set_badge", Json::parse(R"({"count":12.0})"), PayloadKind::json,
                i64("count"), count_prefix + "type must be an integer, but is 12.0"},
        ArgCase{"count sent as a string", "desktop_set_badge", {{"count", "12"}}, PayloadKind::json, i64("count"),
                count_prefix + "type must be number, but is string"},
        ArgCase{"count missing", "desktop_set_badge", Json::object(), PayloadKind::json, i64("count"),
                count_prefix + "command desktop_set_badge missing required key count"},
        ArgCase{"keys compared exactly", "desktop_notify", {{"Title", "t"}}, PayloadKind::json, str("title"),
                title_prefix + "command desktop_notify missing required key title"}),
    [](const ::testing::TestParamInfo<ArgCase>& param) { return testing::case_name(param.param.what); });

}  // namespace
}  // namespace qv::shell
