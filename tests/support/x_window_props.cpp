/*
 * Opens its own connection to the X server for each call, walks the root window's direct children
 * and copies out their titles or the pixels of one of them. Both public functions go through
 * names_of, which the picture search uses to choose its window. No state is kept between calls,
 * and results are plain copies that outlive the connection. Without QP_HAVE_X11 both functions
 * give empty results.
 */
#include "tests/support/x_window_props.h"

#ifdef QP_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Code points below 0x80 stay one byte and the rest become two: 0xE1 gives 0xC3 0xA1. Two bytes
// suffice because Latin-1 ends at 0xFF.
std::string latin1_to_utf8(const unsigned char* text, unsigned long length) {
    std::string out;
    for (unsigned long i = 0; i < length; ++i) {
        if (text[i] < 0x80) {
            out += static_cast<char>(text[i]);
        } else {
            out += static_cast<char>(0xC0 | (text[i] >> 6));
            out += static_cast<char>(0x80 | (text[i] & 0x3F));
        }
    }
    return out;
}

WindowNames names_of(Display* d, Window w) {
    WindowNames names;
    const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8_string = XInternAtom(d, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so up to 256 KiB is read. A missing property also returns
    // Success, hence the later tests of type and data.
    if (XGetWindowProperty(d, w, net_wm_name, 0, 1 << 16, False, AnyPropertyType, &type, &format, &items, &after,
                           &data) == Success && data) {
        if (type == utf8_string && format == 8) names.net_wm_name.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
    }
    XTextProperty text;
    // A window without WM_NAME still returns the _NET_WM_NAME read above.
    if (!XGetWMName(d, w, &text) || !text.value) return names;
    char* type_name = XGetAtomName(d, text.encoding);
    names.wm_name_type = type_name ? type_name : "";
    if (type_name) XFree(type_name);
    if (text.encoding == XA_STRING && text.format == 8) {
        // ICCCM: STRING is ISO Latin-1, whatever bytes were put there.
        names.wm_name = latin1_to_utf8(text.value, text.nitems);
        names.wm_name_whole = true;
    } else {
        char** list = nullptr;
        int count = 0;
        const int status = Xutf8TextPropertyToTextList(d, &text, &list, &count);
        // Negative statuses are errors; a positive one counts characters that could not be
        // converted, so the text is kept but not called whole.
        if (status >= Success && list) {
            for (int i = 0; i < count; ++i) names.wm_name += list[i];
            names.wm_name_whole = status == Success;
            XFreeStringList(list);
        }
    }
    XFree(text.value);
    return names;
}

}  // namespace

std::vector<WindowNames> x_window_names(const std::string& display) {
    std::vector<WindowNames> found;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return found;
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) found.push_back(names_of(d, children[i]));
        if (children) XFree(children);
    }
    XCloseDisplay(d);
    return found;
}
WindowImage x_window_image(const std::string& display, const std::string& name) {
    WindowImage image;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return image;
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(d, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !image.width; ++i) {
            XWindowAttributes a;
            // rfind from position 0 is a prefix test, so an empty name matches every window. The
            // map state is checked before XGetImage, which raises a BadMatch error on an
            // unviewable window.
            if (names_of(d, children[i]).net_wm_name.rfind(name, 0) != 0 || !XGetWindowAttributes(d, children[i], &a) ||
                a.map_state != IsViewable)
                continue;
            XImage* x = XGetImage(d, children[i], 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
            if (!x) continue;
            // Each colour's bits, wherever the visual has them, as eight bits.
            auto channel = [](unsigned long pixel, unsigned long mask) {
                // Shifts the mask down to bit 0, then scales to 0..255: with mask 0xF800 the shift
                // is 11 and the mask 0x1F, so a field of 31 gives 255 and 16 gives 131.
                unsigned shift = 0;
                while (mask && !(mask & 1)) mask >>= 1, ++shift;
                const unsigned long value = (pixel >> shift) & mask;
                return static_cast<uint32_t>(mask ? value * 255 / mask : 0);
            };
            // A nonzero width also ends the search, so the first match that yields an image wins.
            image.width = a.width;
            image.height = a.height;
            image.pixels.resize(size_t(a.width) * a.height);
            for (int y = 0; y < a.height; ++y) {
                for (int x0 = 0; x0 < a.width; ++x0) {
                    const unsigned long p = XGetPixel(x, x0, y);
                    image.pixels[size_t(y) * a.width + x0] =
                        channel(p, x->red_mask) << 16 | channel(p, x->green_mask) << 8 | channel(p, x->blue_mask);
                }
            }
            XDestroyImage(x);
        }
        if (children) XFree(children);
    }
    XCloseDisplay(d);
    return image;
}
#else
std::vector<WindowNames> x_window_names(const std::string&) { return {}; }
WindowImage x_window_image(const std::string&, const std::string&) { return {}; }
#endif
