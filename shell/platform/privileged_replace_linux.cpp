#include "shell/platform/privileged_replace.h"

namespace qv::shell::platform {

namespace {

// $1 the installed folder, $2 the new tree, $3 and $4 the prefixes of the
// folders made beside $1 (the copy, the old tree). The new tree gets the old
// folder's owner and group throughout, and its mode at the top once it is in
// place: a system-wide install stays the administrator's. chown -R follows
// no symbolic link. Anything that fails after the old folder was moved aside
// puts it back.
constexpr std::string_view replace_script =
    "parent=$(dirname -- \"$1\") || exit 1\n"
    "for left in \"$parent/$4\"?????? \"$parent/$3\"??????; do\n"
    "  [ -d \"$left\" ] && [ ! -L \"$left\" ] || continue\n"
    "  if [ ! -e \"$1\" ] && [ ! -L \"$1\" ] && [ -d \"$left/current_app\" ]; then\n"
    "    mv -T -- \"$left/current_app\" \"$1\" || exit 1\n"
    "  fi\n"
    "  rm -rf -- \"$left\"\n"
    "done\n"
    "owner=$(stat -c %u:%g -- \"$1\") && mode=$(stat -c %a -- \"$1\") || exit 1\n"
    "staging=$(mktemp -d -- \"$parent/${3}XXXXXX\") || exit 1\n"
    "aside=$(mktemp -d -- \"$parent/${4}XXXXXX\") || { rm -rf -- \"$staging\"; exit 1; }\n"
    "if ! { cp -a -- \"$2/.\" \"$staging\" && chown -R -h -- \"$owner\" \"$staging\" &&\n"
    "       mv -T -- \"$1\" \"$aside/current_app\"; }; then\n"
    "  rm -rf -- \"$staging\" \"$aside\"\n"
    "  exit 1\n"
    "fi\n"
    "if mv -T -- \"$staging\" \"$1\" && chmod -- \"$mode\" \"$1\"; then\n"
    "  rm -rf -- \"$aside\"\n"
    "  exit 0\n"
    "fi\n"
    "if [ -e \"$1\" ] || [ -L \"$1\" ]; then rm -rf -- \"$1\"; fi\n"
    "mv -T -- \"$aside/current_app\" \"$1\" && rmdir -- \"$aside\"\n"
    "rm -rf -- \"$staging\"\n"
    "exit 1\n";

}  // namespace

std::vector<std::string> privileged_replace_command(const PrivilegedReplace& replace) {
    return {"pkexec",
            "/bin/sh",
            "-c",
            std::string(replace_script),
            replace.name,
            replace.target.string(),
            replace.replacement.string(),
            replace.staging_prefix,
            replace.old_app_prefix};
}

}  // namespace qv::shell::platform
