#pragma once
// The program's build-time settings. Each program variant links one generated
// definition of them (the release settings, or the test settings).

#include <string_view>

namespace qv::settings {

extern const std::string_view service_origin;          // "https://" + host
extern const std::string_view default_service_origin;  // used when service_origin does not parse
extern const std::string_view bundle_identifier;
extern const std::string_view updater_pubkey;           // base64 of a minisign public key
// A CA certificate (PEM) that the HTTP clients and the web view trust besides
// the system's roots: empty in release builds, set only in the test variant.
extern const std::string_view extra_ca_file;

}  // namespace qv::settings
