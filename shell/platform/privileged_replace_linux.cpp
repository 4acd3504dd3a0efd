#include "shell/platform/privileged_replace.h"

namespace qv::shell::platform {

namespace {

// $1 the installed folder, $2 the new one, $3 where the old one waits.
// The new tree gets the old folder's owner and group throughout, and its
// mode at the top: a system-wide install stays the administrator's. chown -R
// follows no symbolic link. Anything that fails after the old folder was
// moved aside puts it back.
constexpr std::string_view replace_script =
    "owner=$(stat -c %u:%g -- \"$1\") && mode=$(stat -c %a -- \"$1\") || exit 1\n"
    "mv -T -- \"$1\" \"$3\" || exit 1\n"
    "if mv -T -- \"$2\" \"$1\" && chown -R -h -- \"$owner\" \"$1\" && chmod -- \"$mode\" \"$1\"; then\n"
    "  rm -rf -- \"$3\"\n"
    "  exit 0\n"
    "fi\n"
    "if [ -e \"$1\" ] || [ -L \"$1\" ]; then rm -rf -- \"$1\"; fi\n"
    "mv -T -- \"$3\" \"$1\"\n"
    "exit 1\n";

}  // namespace

std::vector<std::string> privileged_replace_command(const std::filesystem::path& target,
                                                    const std::filesystem::path& replacement,
                                                    const std::filesystem::path& backup) {
    return {"pkexec", "/bin/sh", "-c", std::string(replace_script), "quorvanta-update",
            target.string(), replacement.string(), backup.string()};
}

}  // namespace qv::shell::platform
