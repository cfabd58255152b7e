#include "host/window.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <vector>

#include "base/files.h"
#include "host/capture.h"
#include "host/window_manager.h"
#include "pc/bios_data.h"
#include "pc/keys.h"
#include "pc/machine.h"
#include "pc/render.h"

namespace {

struct Window {
    SDL_Window* window = nullptr;
    // The picture's place in the window's surface: the largest 4:3 area, letterboxed, centred.
    // Each of its pixels shows the frame's pixel nearest its centre (xmap, ymap), for a frame
    // of frame_w x frame_h on a surface of surface_w x surface_h.
    int surface_w = 0, surface_h = 0;
    unsigned frame_w = 0, frame_h = 0;
    SDL_Rect picture{0, 0, 640, 480};
    std::vector<unsigned> xmap, ymap;
    std::vector<uint32_t> row;         // one row on its way to a surface of another pixel format
    std::vector<SDL_Rect> sent;        // the parts of the surface sent to the screen this time
    uint64_t shown_frame = ~uint64_t{0};
    ShownScreen shown;       // what the last presented frame was made from
    bool exposed = false;    // the window needs its frame again (resized, uncovered, mode switch)
    bool still = false;      // the last retrace showed nothing new
    uint64_t wall_base_ms = 0, machine_base_us = 0;
    bool fullscreen = false;
    // Without a window manager full screen is the window itself made as large as the desktop,
    // without a border, at its corner; these are where and how large it was before.
    bool no_window_manager = false;
    int windowed_x = 0, windowed_y = 0, windowed_w = 0, windowed_h = 0;
    bool script_done = false;
    Frame frame;
};
Window g_window;

// What the title says beside the magazine's name; kept apart from the window, so that what was
// said before it opened is shown once it does.
struct Title {
    std::string magazine = "Quillorpost #67";
    std::string help;
    std::string notice;
    uint64_t notice_until_ms = 0;  // wall clock (SDL ticks); 0 until the window shows it
    std::string shown;
};
Title g_title;

constexpr uint64_t kNoticeMs = 6000;

// The title in plain ASCII, for a locale that cannot carry UTF-8: accented letters lose their
// accents, dashes and quotation marks become their ASCII kin, and anything else (a character of
// a file name, a broken sequence) becomes '?'.
std::string ascii_title(const std::string& text) {
    struct Fold {
        uint32_t code;
        const char* ascii;
    };
    static const Fold kFolds[] = {
        {0x2013, "-"}, {0x2014, "-"}, {0x2018, "'"}, {0x2019, "'"}, {0x201A, "'"}, {0x201C, "\""}, {0x201D, "\""},
        {0x201E, "\""}, {0x2026, "..."}, {0x00A0, " "}, {0x00AB, "\""}, {0x00BB, "\""}, {0x00DF, "ss"},
        {0x0150, "O"}, {0x0151, "o"}, {0x0170, "U"}, {0x0171, "u"},
    };
    // The Latin-1 letters from C0h by their base letter (and the signs of times and division).
    static const char kLatin1[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += c >= 0x20 && c != 0x7F ? static_cast<char>(c) : '?';
            ++i;
            continue;
        }
        const unsigned length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        uint32_t code = length == 1 ? 0 : c & (0x7F >> length);
        bool whole = length > 1 && i + length <= text.size();
        for (unsigned k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        i += whole ? length : 1;
        const char* folded = whole && code >= 0xC0 && code <= 0xFF ? nullptr : "?";
        for (const Fold& f : kFolds)
            if (whole && f.code == code) folded = f.ascii;
        if (folded) out += folded;
        else out += kLatin1[code - 0xC0];
    }
    return out;
}

bool locale_carries_utf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

std::string title_now() {
    // The name, then the help of the question that waits, then the notice of the moment: a
    // title bar too narrow for all of it still shows what the question asks.
    const Title& t = g_title;
    std::string title = t.magazine;
    for (const std::string* extra : {&t.help, &t.notice})
        if (!extra->empty()) title += " \xE2\x80\x94 " + *extra;
    return locale_carries_utf8() ? title : ascii_title(title);
}

// Sets the window's title when what it should say has changed, and lets a notice go when its
// time is up.
void update_title() {
    Title& t = g_title;
    if (!g_window.window) return;
    const uint64_t now = SDL_GetTicks64();
    if (!t.notice.empty() && t.notice_until_ms == 0) t.notice_until_ms = now + kNoticeMs;
    if (!t.notice.empty() && now >= t.notice_until_ms) t.notice.clear();
    const std::string title = title_now();
    if (title != t.shown) {
        SDL_SetWindowTitle(g_window.window, title.c_str());
        name_window(g_window.window, title, ascii_title(title));
        t.shown = title;
    }
}

// Which frame pixel each of the picture's pixels shows: the one under its centre.
void map_pixels(std::vector<unsigned>& map, unsigned shown, unsigned frame) {
    map.resize(shown);
    for (unsigned i = 0; i < shown; ++i) map[i] = static_cast<unsigned>((uint64_t{2} * i + 1) * frame / (uint64_t{2} * shown));
}

// Places the picture on the surface; true when its place or scale changed since the last time.
bool lay_out(Window& w, const SDL_Surface* surface) {
    if (surface->w == w.surface_w && surface->h == w.surface_h && w.frame.width == w.frame_w && w.frame.height == w.frame_h)
        return false;
    w.surface_w = surface->w;
    w.surface_h = surface->h;
    w.frame_w = w.frame.width;
    w.frame_h = w.frame.height;
    SDL_Rect& p = w.picture;
    if (int64_t{surface->w} * 480 <= int64_t{surface->h} * 640) {
        p.w = surface->w;
        p.h = static_cast<int>(int64_t{surface->w} * 480 / 640);
    } else {
        p.h = surface->h;
        p.w = static_cast<int>(int64_t{surface->h} * 640 / 480);
    }
    p.w = std::max(p.w, 1);
    p.h = std::max(p.h, 1);
    p.x = (surface->w - p.w) / 2;
    p.y = (surface->h - p.h) / 2;
    map_pixels(w.xmap, static_cast<unsigned>(p.w), w.frame.width);
    map_pixels(w.ymap, static_cast<unsigned>(p.h), w.frame.height);
    return true;
}

// Draws the picture's pixels [x0, x1) x [y0, y1) from the frame onto the surface.
void draw_part(Window& w, SDL_Surface* surface, unsigned x0, unsigned x1, unsigned y0, unsigned y1) {
    if (x0 >= x1 || y0 >= y1) return;
    const SDL_PixelFormat* f = surface->format;
    const bool same_format = f->BytesPerPixel == 4 && f->Rmask == 0xFF0000 && f->Gmask == 0xFF00 && f->Bmask == 0xFF;
    const unsigned width = x1 - x0;
    w.row.resize(width);
    auto* pixels = static_cast<uint8_t*>(surface->pixels);
    for (unsigned y = y0; y < y1; ++y) {
        uint8_t* to = pixels + size_t(w.picture.y + y) * surface->pitch + size_t(w.picture.x + x0) * f->BytesPerPixel;
        if (y > y0 && w.ymap[y] == w.ymap[y - 1]) {  // the row above shows the same frame row
            std::memcpy(to, to - surface->pitch, size_t{width} * f->BytesPerPixel);
            continue;
        }
        const uint32_t* from = w.frame.pixels.data() + size_t{w.ymap[y]} * w.frame.width;
        uint32_t* out = same_format ? reinterpret_cast<uint32_t*>(to) : w.row.data();
        const uint32_t opaque = same_format ? f->Amask : 0;  // a surface with alpha shows it solid
        for (unsigned x = x0; x < x1; ++x) out[x - x0] = from[w.xmap[x]] | opaque;
        if (!same_format)
            SDL_ConvertPixels(static_cast<int>(width), 1, SDL_PIXELFORMAT_RGB888, w.row.data(), static_cast<int>(width * 4),
                              f->format, to, surface->pitch);
    }
    w.sent.push_back(SDL_Rect{w.picture.x + static_cast<int>(x0), w.picture.y + static_cast<int>(y0), static_cast<int>(width),
                              static_cast<int>(y1 - y0)});
}

// Shows the screen when what it shows differs from the frame last presented (the text cursor
// blinks about four times a second), or when the window needs its frame again. A program that
// redraws its pointer in the same place on every pass costs a comparison, not a frame; one that
// moves it costs the few hundred pixels it changed: only the parts of the frame that differ are
// drawn and sent to the screen, unless the palette, the mode or the window changed, which take
// the whole frame.
bool present() {
    Window& w = g_window;
    Vga& v = pc_vga();
    const bool blink = v.mode == 3 && (pc_time_us() / 267000) % 2;
    const unsigned col = pc_peek(kBiosCursorColumn), row = pc_peek(kBiosCursorRow);
    const bool differs = shown_screen_update(w.shown, v, pc_text_memory(), col, row, blink);
    if (!differs && !w.exposed) return false;
    if (differs && w.shown.changed_whole) render_frame(v, pc_text_memory(), col, row, blink, w.frame);
    else if (differs)
        for (const ScreenRect& part : w.shown.changed) render_frame_rect(v, pc_text_memory(), col, row, blink, w.frame, part);
    SDL_Surface* surface = SDL_GetWindowSurface(w.window);
    if (!surface || w.frame.pixels.empty()) return true;
    const bool whole = lay_out(w, surface) || w.exposed || w.shown.changed_whole;
    w.exposed = false;
    w.sent.clear();
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    if (whole) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        draw_part(w, surface, 0, static_cast<unsigned>(w.picture.w), 0, static_cast<unsigned>(w.picture.h));
    } else {
        // The picture's pixels that show a part: those whose frame pixel lies in it.
        auto first = [](const std::vector<unsigned>& map, unsigned at) {
            return static_cast<unsigned>(std::lower_bound(map.begin(), map.end(), at) - map.begin());
        };
        for (const ScreenRect& part : w.shown.changed)
            draw_part(w, surface, first(w.xmap, part.x), first(w.xmap, part.x + part.w), first(w.ymap, part.y),
                      first(w.ymap, part.y + part.h));
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) SDL_UpdateWindowSurface(w.window);
    else if (!w.sent.empty()) SDL_UpdateWindowSurfaceRects(w.window, w.sent.data(), static_cast<int>(w.sent.size()));
    return true;
}

// Where the pointer is on the 640x480 screen, for a place in the window: the picture's edge
// when it is on the bars beside it.
void pointer_to_screen(int x, int y, int* sx, int* sy) {
    const SDL_Rect& p = g_window.picture;
    *sx = std::clamp(static_cast<int>(int64_t{x - p.x} * 640 / std::max(p.w, 1)), 0, 639);
    *sy = std::clamp(static_cast<int>(int64_t{y - p.y} * 480 / std::max(p.h, 1)), 0, 479);
}

void pump_events() {
    SDL_Event e;
    static uint16_t buttons = 0;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) throw ProcessEnded{0};
        if (e.type == SDL_WINDOWEVENT || e.type == SDL_RENDER_TARGETS_RESET || e.type == SDL_RENDER_DEVICE_RESET) {
            g_window.exposed = true;
            continue;
        }
        // The driver counts twice as many pixels as the 640x480 screen has.
        int x = 0, y = 0;
        if (e.type == SDL_MOUSEMOTION) {
            pointer_to_screen(e.motion.x, e.motion.y, &x, &y);
            pc_mouse_move(2 * x, 2 * y);
            continue;
        }
        if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
            const uint16_t bit = e.button.button == SDL_BUTTON_LEFT ? 1 : e.button.button == SDL_BUTTON_RIGHT ? 2 : e.button.button == SDL_BUTTON_MIDDLE ? 4 : 0;
            buttons = e.type == SDL_MOUSEBUTTONDOWN ? (buttons | bit) : (buttons & ~bit);
            pointer_to_screen(e.button.x, e.button.y, &x, &y);
            pc_mouse_move(2 * x, 2 * y);
            pc_mouse_buttons(buttons);
            continue;
        }
        if (e.type != SDL_KEYDOWN) continue;
        const SDL_Keysym& k = e.key.keysym;
        const WindowAction action = window_action_of(k.sym, k.mod);
        if (action == WindowAction::Fullscreen) {
            window_toggle_fullscreen();
            continue;
        }
        if (action == WindowAction::Screenshot || action == WindowAction::Record) {
            std::string message;
            if (action == WindowAction::Screenshot) capture_screenshot(message);
            else capture_recording_toggle(message);
            std::fprintf(stderr, "qp67: %s\n", printable(message).c_str());
            window_notice(message);
            continue;
        }
        uint8_t character, scan;
        if (window_pc_key(k.sym, k.mod, &character, &scan)) pc_key_press(character, scan);
    }
}

void set_fullscreen(bool on) {
    Window& w = g_window;
    w.fullscreen = on;
    w.exposed = true;
    if (!w.no_window_manager) {
        SDL_SetWindowFullscreen(w.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        return;
    }
    if (on) {
        SDL_GetWindowPosition(w.window, &w.windowed_x, &w.windowed_y);
        SDL_GetWindowSize(w.window, &w.windowed_w, &w.windowed_h);
        SDL_Rect desktop{0, 0, w.windowed_w, w.windowed_h};
        SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(w.window), 0), &desktop);
        SDL_SetWindowBordered(w.window, SDL_FALSE);
        SDL_SetWindowPosition(w.window, desktop.x, desktop.y);
        SDL_SetWindowSize(w.window, desktop.w, desktop.h);
        SDL_RaiseWindow(w.window);
    } else {
        SDL_SetWindowBordered(w.window, SDL_TRUE);
        SDL_SetWindowSize(w.window, w.windowed_w, w.windowed_h);
        SDL_SetWindowPosition(w.window, w.windowed_x, w.windowed_y);
    }
}

}  // namespace

void window_toggle_fullscreen() {
    if (g_window.window) set_fullscreen(!g_window.fullscreen);
}

unsigned window_scale(unsigned requested, int usable_w, int usable_h) {
    // The largest whole factor whose window, title bar included, fits the desktop; a larger
    // request is cut down to it so the window can be seen and moved.
    unsigned fits = 1;
    while (640 * (fits + 1) <= static_cast<unsigned>(std::max(usable_w, 0)) &&
           480 * (fits + 1) + 40 <= static_cast<unsigned>(std::max(usable_h, 0)))
        ++fits;
    return requested == 0 || requested > fits ? fits : requested;
}

WindowAction window_action_of(int32_t sym, uint16_t mod) {
    if ((sym == SDLK_RETURN || sym == SDLK_KP_ENTER) && (mod & KMOD_ALT)) return WindowAction::Fullscreen;
    if (sym == SDLK_F5 && (mod & KMOD_CTRL)) return WindowAction::Screenshot;
    if (sym == SDLK_F6 && (mod & KMOD_CTRL)) return WindowAction::Record;
    return WindowAction::None;
}

bool window_pc_key(int32_t sym, uint16_t mod, uint8_t* character, uint8_t* scan) {
    struct Map {
        SDL_Keycode key;
        uint8_t character, scan;
    };
    static const Map kKeys[] = {
        {SDLK_RETURN, kCharEnter, kScanEnter},
        {SDLK_KP_ENTER, kCharEnter, kScanEnter},
        {SDLK_ESCAPE, kCharEsc, kScanEsc},
        {SDLK_BACKSPACE, kCharBackspace, kScanBackspace},
        {SDLK_TAB, kCharTab, kScanTab},
        {SDLK_UP, 0, kScanUp},
        {SDLK_DOWN, 0, kScanDown},
        {SDLK_LEFT, 0, kScanLeft},
        {SDLK_RIGHT, 0, kScanRight},
        {SDLK_HOME, 0, kScanHome},
        {SDLK_END, 0, kScanEnd},
        {SDLK_PAGEUP, 0, kScanPageUp},
        {SDLK_PAGEDOWN, 0, kScanPageDown},
        {SDLK_INSERT, 0, kScanInsert},
        {SDLK_DELETE, 0, kScanDelete},
        {SDLK_F1, 0, kScanF1}, {SDLK_F2, 0, kScanF2}, {SDLK_F3, 0, kScanF3}, {SDLK_F4, 0, kScanF4},
        {SDLK_F5, 0, kScanF5}, {SDLK_F6, 0, kScanF6}, {SDLK_F7, 0, kScanF7}, {SDLK_F8, 0, kScanF8},
        {SDLK_F9, 0, kScanF9}, {SDLK_F10, 0, kScanF10},
    };
    // The numeric keypad's keys share their scan codes with the cursor block. With NumLock
    // off they are the cursor keys (no character); with it on they type their digit or point.
    struct Pad {
        SDL_Keycode key;
        char digit;
        uint8_t scan;
    };
    static const Pad kPad[] = {
        {SDLK_KP_7, '7', kScanHome},     {SDLK_KP_8, '8', kScanUp},      {SDLK_KP_9, '9', kScanPageUp},
        {SDLK_KP_4, '4', kScanLeft},     {SDLK_KP_5, '5', kScanPad5},    {SDLK_KP_6, '6', kScanRight},
        {SDLK_KP_1, '1', kScanEnd},      {SDLK_KP_2, '2', kScanDown},    {SDLK_KP_3, '3', kScanPageDown},
        {SDLK_KP_0, '0', kScanInsert},   {SDLK_KP_PERIOD, '.', kScanDelete},
    };
    for (const auto& m : kKeys) {
        if (m.key == sym) {
            *character = m.character;
            *scan = m.scan;
            return true;
        }
    }
    for (const auto& p : kPad) {
        if (p.key == sym) {
            *character = (mod & KMOD_NUM) ? static_cast<uint8_t>(p.digit) : 0;
            *scan = p.scan;
            return true;
        }
    }
    if (sym >= 0x20 && sym < 0x7F) {
        char c = static_cast<char>(sym);
        if (mod & KMOD_SHIFT) c = shifted(c);
        return key_by_name(std::string(1, c), character, scan);
    }
    return false;
}

bool window_open(const WindowOptions& options, std::string& error) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error = std::string("there is no display to open a window on (") + SDL_GetError() +
                "); without one, run with --headless --script FILE";
        return false;
    }
    // With no display SDL falls back on a driver that draws nowhere; unless that was asked for
    // (SDL_VIDEODRIVER), the user would wait before a window that never shows.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!std::getenv("SDL_VIDEODRIVER") && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        SDL_Quit();
        error = "there is no display to open a window on; without one, run with --headless --script FILE";
        return false;
    }
    SDL_Rect usable{0, 0, 640, 520};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{0, 0, 640, 520};
    const unsigned scale = window_scale(options.scale, usable.w, usable.h);
    Window& w = g_window;
    w.window = SDL_CreateWindow(g_title.magazine.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                static_cast<int>(640 * scale), static_cast<int>(480 * scale),
                                SDL_WINDOW_RESIZABLE);
    // The frame goes onto the window's own surface, and only its changed parts are sent. On X,
    // SDL would by default put that surface in a texture and send the whole window for every
    // frame, through OpenGL; without a graphics card (a virtual machine, a remote desktop) Mesa
    // draws that on the processor, in a thread per core. Sent as it is (XShm), a moving
    // pointer costs the few hundred pixels it changed. The user may still ask for the texture.
    if (driver && std::strcmp(driver, "x11") == 0 && !SDL_GetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION))
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!w.window || !SDL_GetWindowSurface(w.window)) {
        error = std::string("cannot open a window: ") + SDL_GetError() + "; without one, run with --headless --script FILE";
        window_close();
        return false;
    }
    SDL_ShowCursor(SDL_DISABLE);  // the reader draws its own pointer
    w.no_window_manager = without_window_manager(w.window);
    if (options.fullscreen) set_fullscreen(true);
    w.wall_base_ms = SDL_GetTicks64();
    w.machine_base_us = 0;
    g_title.shown.clear();
    update_title();
    return true;
}

void window_set_help(const std::string& text) { g_title.help = text; update_title(); }

void window_set_magazine(const std::string& name) {
    g_title.magazine = name;
    update_title();
}

void window_notice(const std::string& text) {
    g_title.notice = text;
    g_title.notice_until_ms = 0;
    update_title();
}

std::string window_title() { return g_window.window ? g_title.shown : std::string(); }

void window_close() {
    Window& w = g_window;
    if (w.window) SDL_DestroyWindow(w.window);
    w = Window{};
    g_title = Title{};
    SDL_Quit();
}

void window_waited(ScriptRunner* script, bool for_input) {
    Window& w = g_window;
    pump_events();
    update_title();
    if (script && !script->title) script->title = window_title;
    if (script && !w.script_done && !script_step(*script, for_input)) w.script_done = true;
    if (pc_frames() != w.shown_frame) {
        w.shown_frame = pc_frames();
        w.still = !present();
    }
    // Keep the machine's clock level with the wall clock: sleep while it runs ahead, and start
    // afresh when it has fallen far behind rather than racing to catch up. While the screen
    // stands still the machine may run up to 40 ms ahead before it sleeps, so that it sleeps a
    // few times a second rather than on every retrace (each sleep costs the processor more than
    // the waiting program's work); a key or the pointer ends that sleep at once. The sound's
    // queue takes the 40 ms in its stride.
    const uint64_t machine_ms = (pc_time_us() - w.machine_base_us) / 1000;
    const uint64_t wall_ms = SDL_GetTicks64() - w.wall_base_ms;
    if (machine_ms > wall_ms + (w.still ? 40 : 1)) {
        const auto ms = static_cast<uint32_t>(machine_ms - wall_ms);
        if (w.still) SDL_WaitEventTimeout(nullptr, static_cast<int>(ms));
        else SDL_Delay(ms);
    } else if (wall_ms > machine_ms + 250) {
        w.wall_base_ms = SDL_GetTicks64();
        w.machine_base_us = pc_time_us();
    }
}
