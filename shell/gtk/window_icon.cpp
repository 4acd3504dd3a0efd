#include <cstring>

#include "shell/gtk/gtk_parts.h"

namespace qv::shell::gtk {

GdkPixbuf* window_icon_pixbuf(const WindowIcon& icon) {
    const std::size_t row = std::size_t{icon.width} * 4;
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != row * icon.height) return nullptr;
    // A copy: the pixbuf may outlive nothing of ours, but it owns its pixels.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width), int(icon.height));
    if (!pixbuf) return nullptr;
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (std::uint32_t y = 0; y < icon.height; ++y)
        std::memcpy(pixels + std::size_t(y) * std::size_t(stride), icon.rgba.data() + y * row, row);
    return pixbuf;
}

}  // namespace qv::shell::gtk
