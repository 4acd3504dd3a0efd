#pragma once
// The program's embedded data, generated at build time from offline/ and
// config/icons/32x32.png: the table of the offline page and its image, and the
// default window icon. All of it is constant data, referred to in place.

#include <memory>

#include "config/embedded/asset_table.h"
#include "shell/app_context.h"

namespace qv::config {

// The offline folder's files; the same constant data on every call.
const AssetTable& program_asset_table();
// A table of its own for the AppContext, which owns its assets by pointer; it
// still refers to the same constant data.
std::unique_ptr<const shell::EmbeddedAssets> make_program_asset_table();

// 32 x 32 pixels of straight RGBA, top row first.
shell::WindowIcon program_window_icon();

}  // namespace qv::config
