// The window front end: the emulated screen in an SDL window, kept to the machine's clock,
// with the host keyboard feeding the machine's.
#pragma once

#include <cstdint>
#include <string>

#include "host/script.h"

struct WindowOptions {
    unsigned scale = 0;  // 0: the largest whole factor that fits the desktop
    bool fullscreen = false;
};

// The PC key (character and scan code) for an SDL key and its modifiers, as the PC's BIOS
// reports it; false for keys the PC has no use for here.
bool window_pc_key(int32_t sym, uint16_t mod, uint8_t* character, uint8_t* scan);

// What a key does in the window before the PC sees it: nothing (it goes to the PC), switch
// full screen (Alt+Enter), take a screenshot (Ctrl+F5), start or stop a recording (Ctrl+F6).
// The magazine uses none of these.
enum class WindowAction { None, Fullscreen, Screenshot, Record };
WindowAction window_action_of(int32_t sym, uint16_t mod);

// The window's scale for a --scale request (0: none) on a desktop whose usable area is
// usable_w x usable_h: the request, at most the largest factor that fits with a title bar.
unsigned window_scale(unsigned requested, int usable_w, int usable_h);

// Full screen or back, as Alt+Enter does. On a desktop with a window manager it asks that for
// full screen; on an X server without one the window itself covers the desktop, unbordered,
// and coming back restores its place and size.
void window_toggle_fullscreen();

// Opens the window; false with a reason when there is no display to open it on.
bool window_open(const WindowOptions& options, std::string& error);
void window_close();
// The machine's wait hook: shows frames, keeps pace with the wall clock, reads host input.
// `script`, when not null, is run as in a headless run, then the user carries on.
void window_waited(ScriptRunner* script, bool for_input);

// The window's title tells a user who has no terminal what a terminal would: the English help
// for the question that waits (shown until it is cleared with ""), and after it a notice, shown
// for a few seconds. The frame itself is never drawn on. Both may be set before the
// window opens; the title shows them once it does.
void window_set_help(const std::string& text);
void window_notice(const std::string& text);
// The magazine's own name for the title, when its program file names one.
void window_set_magazine(const std::string& name);
// The title as it stands now.
std::string window_title();
