#pragma once
// The application's desktop entry is named after its bundle identifier (the
// installed file is "{bundle identifier}.desktop"); notifications and the
// launcher entry name it so the desktop ties them to the application.

#include <string>
#include <string_view>

namespace qv::shell::platform {

// The desktop entry's name, without ".desktop".
inline std::string desktop_entry_name(std::string_view bundle_identifier) { return std::string(bundle_identifier); }

}  // namespace qv::shell::platform
