#include "host/window_manager.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#ifdef QP_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

bool without_window_manager(SDL_Window* window) {
#ifdef QP_HAVE_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    // A running manager (EWMH) names its check window on the root window.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return true;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // A missing property still returns Success, but with type None and no items, so the test below
    // checks all three.
    const int got = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                       &format, &items, &after, &data);
    const bool none = got != Success || type != XA_WINDOW || items == 0;
    if (data) XFree(data);
    return none;
#else
    (void)window;
    return false;
#endif
}

void name_window(SDL_Window* window, const std::string& title, const std::string& plain) {
#ifdef QP_HAVE_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    const ::Window x_window = info.info.x11.window;
    // The UTF-8 name is the title's own bytes: no locale is needed to give it.
    XChangeProperty(display, x_window, XInternAtom(display, "_NET_WM_NAME", False), XInternAtom(display, "UTF8_STRING", False),
                    8, PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    char* list[] = {const_cast<char*>(title.c_str())};
    XTextProperty name{};
    // Only a title converted whole is given; one the X library cannot convert in this locale
    // is given in ASCII.
    const int converted = Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &name);
    if (converted == Success) {
        XSetWMName(display, x_window, &name);
    } else {
        XTextProperty ascii{reinterpret_cast<unsigned char*>(const_cast<char*>(plain.data())), XA_STRING, 8, plain.size()};
        XSetWMName(display, x_window, &ascii);
    }
    if (name.value) XFree(name.value);
    XFlush(display);
#else
    (void)window;
    (void)title;
    (void)plain;
#endif
}
