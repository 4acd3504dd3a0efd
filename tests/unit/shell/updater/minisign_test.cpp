/*
 * Tests minisign signature checking against keys and signatures made by the real minisign tool
 * through the shared test support. A suite-level fixture creates two key pairs and one data file
 * once. Each test signs that file with a chosen key and algorithm, then hands the base64 of the
 * signature file to verify_minisign along with the public key setting. Malformed cases are built
 * by decoding the signature text, editing one line or record, and re-encoding it. split_lines,
 * which the tests use to pick out lines, is checked on its own at the end.
 */
#include <gtest/gtest.h>

#include "shell/updater/minisign.h"
#include "test_support.h"

namespace qv::shell::updater {
namespace {

using namespace testing;

// Returns an empty string when the input is not valid base64, so a failed decode shows up as a
// later mismatch rather than an error here.
std::string decode_text(const std::string& b64) {
    auto bytes = decode_base64(b64);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Rebuilds the text with the line at index swapped out and the lines rejoined with LF. A CR that
// split_lines dropped before an LF is not restored.
std::string replace_line(const std::string& text, size_t index, const std::string& line) {
    auto lines = split_lines(text);
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i == index ? line : std::string(lines[i])) + (i + 1 < lines.size() ? "\n" : "");
    return out;
}

// One key pair and one signed file for the whole suite: minisign is a real
// process and keys are slow to make.
class MinisignVerify : public ::testing::Test {
protected:
    // Runs once before all tests of the suite. The objects are heap-allocated so they live across
    // tests, and they are deleted in reverse order in TearDownTestSuite. The data holds non-text
    // bytes, so verification runs over raw bytes.
    static void SetUpTestSuite() {
        dir_ = new TempFolder();
        key_ = new SigningKey(make_signing_key(dir_->path(), "release"));
        other_key_ = new SigningKey(make_signing_key(dir_->path(), "other"));
        data_ = "package bytes \x01\x02 and more";
        write_text(dir_->path() / "package", data_);
    }
    static void TearDownTestSuite() {
        delete other_key_;
        delete key_;
        delete dir_;
    }

    static std::string sign(SignatureKind kind, const SigningKey& key) { return key.sign(dir_->path() / "package", kind); }
    // Always checks against key_ and data_. Tests that need other data or other key text call
    // verify_minisign directly.
    static Result<void> verify(const std::string& signature) { return verify_minisign(key_->pubkey_setting(), signature, bytes_of(data_)); }

    static inline TempFolder* dir_ = nullptr;
    static inline SigningKey* key_ = nullptr;
    static inline SigningKey* other_key_ = nullptr;
    static inline std::string data_;
};

TEST_F(MinisignVerify, AcceptsBothAlgorithms) {
    auto prehashed = sign(SignatureKind::prehashed, *key_);
    auto legacy = sign(SignatureKind::legacy, *key_);
    // The second line's record starts with the algorithm.
    EXPECT_EQ(decode_text(std::string(split_lines(decode_text(prehashed))[1])).substr(0, 2), "ED");
    // The legacy form has a lowercase second letter in its tag, which tells it apart from the
    // prehashed form.
    EXPECT_EQ(decode_text(std::string(split_lines(decode_text(legacy))[1])).substr(0, 2), "Ed");
    auto a = verify(prehashed);
    EXPECT_TRUE(a) << a.error();
    auto b = verify(legacy);
    EXPECT_TRUE(b) << b.error();
}

TEST_F(MinisignVerify, RejectsAnotherKey) {
    auto result = verify(sign(SignatureKind::prehashed, *other_key_));
    ASSERT_FALSE(result);
    // The error text must name the key mismatch, which sets it apart from a valid key over changed
    // data.
    EXPECT_NE(result.error().find("another key"), std::string::npos);
}

TEST_F(MinisignVerify, RejectsOtherData) {
    const std::string signature = sign(SignatureKind::prehashed, *key_);
    // One appended byte is enough to make both algorithms fail.
    const std::string other = data_ + "!";
    EXPECT_FALSE(verify_minisign(key_->pubkey_setting(), signature, bytes_of(other)));
    const std::string legacy = sign(SignatureKind::legacy, *key_);
    EXPECT_FALSE(verify_minisign(key_->pubkey_setting(), legacy, bytes_of(other)));
}

TEST_F(MinisignVerify, ReadsCrLfLikeLf) {
    std::string text = decode_text(sign(SignatureKind::prehashed, *key_));
    std::string crlf;
    // Every LF becomes CRLF in both the signature text and the public key file. The assert proves
    // the text had at least one LF to change.
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    ASSERT_NE(crlf, text);
    std::string key_text = read_text(key_->public_file), key_crlf;
    for (char c : key_text) key_crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    auto result = verify_minisign(base64(key_crlf), base64(crlf), bytes_of(data_));
    EXPECT_TRUE(result) << result.error();
}

TEST_F(MinisignVerify, RejectsMalformedSignatures) {
    const std::string text = decode_text(sign(SignatureKind::prehashed, *key_));
    const auto lines = split_lines(text);
    const std::string record = decode_text(std::string(lines[1]));
    std::string other_algorithm = record;
    // Index 1 is the second letter of the algorithm tag.
    other_algorithm[1] = 'x';
    std::string legacy_named_prehashed = decode_text(std::string(split_lines(decode_text(sign(SignatureKind::legacy, *key_)))[1]));
    // Gives a legacy signature the prehashed tag, so the tag no longer matches how the record was
    // signed.
    legacy_named_prehashed[1] = 'D';

    const std::pair<const char*, std::string> cases[] = {
        {"trailing space on the signature line", replace_line(text, 1, std::string(lines[1]) + " ")},
        {"trailing space on the global signature line", replace_line(text, 3, std::string(lines[3]) + " ")},
        {"a CR not before a LF", replace_line(text, 1, std::string(lines[1]) + "\r\r")},
        {"another algorithm", replace_line(text, 1, base64(other_algorithm))},
        {"algorithm byte changed", replace_line(text, 1, base64(legacy_named_prehashed))},
        {"short record", replace_line(text, 1, base64(record.substr(0, 73)))},
        {"no trusted comment prefix", replace_line(text, 2, "trusted comments: " + std::string(lines[2]).substr(17))},
        {"changed trusted comment", replace_line(text, 2, std::string(lines[2]) + "x")},
        {"three lines", std::string(lines[0]) + "\n" + std::string(lines[1]) + "\n" + std::string(lines[2])},
        {"not UTF-8", "\xff" + text},
    };
    for (const auto& [name, signature_text] : cases) EXPECT_FALSE(verify(base64(signature_text))) << name;

    // The outer base64 is held to the same strictness: a single trailing space makes it fail.
    EXPECT_FALSE(verify(base64(text) + " ")) << "outer base64 with a space";
    EXPECT_FALSE(verify("not base64!")) << "outer base64";
}

TEST_F(MinisignVerify, RejectsAMalformedKey) {
    const std::string signature = sign(SignatureKind::prehashed, *key_);
    const std::string key_text = read_text(key_->public_file);
    const auto lines = split_lines(key_text);
    const std::string record = decode_text(std::string(lines[1]));
    std::string wrong_algorithm = record;
    // In the key record the algorithm tag starts at index 0.
    wrong_algorithm[0] = 'X';
    EXPECT_FALSE(verify_minisign(base64(std::string(lines[0]) + "\n" + base64(wrong_algorithm)), signature, bytes_of(data_)));
    // Dropping the first byte shortens the record and shifts every field after it.
    EXPECT_FALSE(verify_minisign(base64(std::string(lines[0]) + "\n" + base64(record.substr(1))), signature, bytes_of(data_)));
    // The key text is only the base64 record line, with no comment line before it.
    EXPECT_FALSE(verify_minisign(base64(std::string(lines[1])), signature, bytes_of(data_))) << "key line missing";
}

TEST(SplitLines, CutsAtLfAndDropsTheCrBeforeIt) {
    // Only a CR directly before an LF is removed, so a lone trailing CR stays. A trailing LF
    // yields an empty last line.
    EXPECT_EQ(split_lines("a\r\nb\nc\r"), (std::vector<std::string_view>{"a", "b", "c\r"}));
    EXPECT_EQ(split_lines("a \r\n\r\n"), (std::vector<std::string_view>{"a ", "", ""}));
}

}  // namespace
}  // namespace qv::shell::updater
