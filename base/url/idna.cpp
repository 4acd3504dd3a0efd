// Domain to ASCII through ICU's UTS #46 implementation.
#include <unicode/uidna.h>

#include "base/url/host.h"
#include "base/text/ascii.h"
#include "base/text/split.h"

namespace qv::url {
namespace {

// The standard's flags: CheckHyphens false, CheckBidi true, CheckJoiners true,
// UseSTD3ASCIIRules false, Transitional_Processing false, VerifyDnsLength false.
// ICU has no switch for CheckHyphens or VerifyDnsLength; their errors are ignored instead.
const UIDNA* uts46() {
    static const UIDNA* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                          UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                      &status);
        return U_SUCCESS(status) ? idna : nullptr;
    }();
    return instance;
}

constexpr std::uint32_t ignored_idna_errors = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                              UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                              UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// An ASCII domain without "xn--" labels maps to its lower-case form; ICU is not needed.
bool is_plain_ascii_domain(std::string_view domain) {
    for (char c : domain) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    for (std::string_view label : text::split(domain, '.')) {
        if (text::starts_with_ignoring_ascii_case(label, "xn--")) return false;
    }
    return true;
}

}  // namespace

// https://url.spec.whatwg.org/#concept-domain-to-ascii
Result<std::string> domain_to_ascii(std::string_view domain) {
    std::string result;
    if (is_plain_ascii_domain(domain)) {
        result.assign(domain);
        text::make_ascii_lowercase(result);
    } else {
        const UIDNA* idna = uts46();
        // ICU takes 32-bit lengths; no real domain comes near this.
        if (idna == nullptr || domain.size() > 0x1000000) return fail("invalid international domain name");
        result.resize(domain.size() * 4 + 64);
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                result.data(), static_cast<int32_t>(result.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            status = U_ZERO_ERROR;
            info = UIDNA_INFO_INITIALIZER;
            result.resize(static_cast<std::size_t>(length));
            length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), result.data(),
                                            static_cast<int32_t>(result.size()), &info, &status);
        }
        if (U_FAILURE(status) || (info.errors & ~ignored_idna_errors) != 0) {
            return fail("invalid international domain name");
        }
        result.resize(static_cast<std::size_t>(length));
    }
    if (result.empty()) return fail("empty host");
    for (char c : result) {
        if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return fail("invalid domain character");
    }
    return result;
}

}  // namespace qv::url
