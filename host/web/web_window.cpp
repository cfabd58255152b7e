// The browser front end's screen and input: the emulated screen on the page's canvas, kept to
// the machine's clock, with the page's keys and pointer feeding the machine's. The same calls
// as the window front end's, so the reader starts the same way in both.
#include "host/window.h"

#include <emscripten.h>

#include <cstring>
#include <vector>

#include "play/audio.h"
#include "host/web/web_text.h"
#include "pc/bios_data.h"
#include "pc/keys.h"
#include "pc/machine.h"
#include "pc/render.h"

namespace {

// What the page has queued: keys as KeyboardEvent.key with Shift, pointer moves and button
// changes in 640x480 screen pixels.
struct PageEvent {
    int32_t type;  // kKey, kMove or kButtons
    int32_t x, y, buttons;
    char key[24];
};
// kEnd: the page's Start again or a new sound card, which end the reader as closing the window does.
constexpr int32_t kKey = 1, kMove = 2, kButtons = 3, kEnd = 4;

// While the screen stands still and no input waits, the machine may run this far ahead of the
// wall clock before it gives the browser the time: the page then wakes about every third
// retrace rather than on each, and input wakes it at once. A machine so woken may run a little
// further, to answer the input on the screen before it sleeps again.
constexpr double kQuietLeadMs = 40;
constexpr double kAnswerLeadMs = 20;
// Even so the browser gets the time at least every few retraces, however slow the machine.
constexpr unsigned kQuietRetraces = 4;
// What the machine makes while it runs ahead is sound, which deepens the queue (kept about
// 300 ms deep, the cushion it starts with); it stops running ahead this far short of the
// queue's ceiling, which would drop the rest.
constexpr uint32_t kQueueRoomMs = 30;
// Frames handed to the page that it may not have drawn yet (it draws each when it is due): the
// machine keeps within a retrace or two of the wall clock while it shows frames.
constexpr size_t kShownSlots = 4;

struct Web {
    uint64_t shown_frame = ~uint64_t{0};
    bool quiet = false;            // the last retrace showed nothing new, and no input waits
    bool answering = false;        // woken for input while it ran ahead, until it shows the answer
    uint64_t answer_frame = 0;     // the retrace it was woken at
    unsigned unyielded = 0;        // retraces since the browser last had the time
    ShownScreen shown;  // what the last frame handed to the page was made from
    double wall_base_ms = 0;
    uint64_t machine_base_us = 0;
    uint64_t files_checked_frame = 0;
    bool script_done = false;
    Frame frame;
    std::vector<uint8_t> rgba[kShownSlots];
    size_t slot = 0;  // the buffer of the last frame handed over
    std::string state;  // the last state line handed to the page
};
Web g_web;
std::string g_magazine;  // the program file's own name for the magazine, set before the screen opens

// An event may name the retrace it is for (tests schedule input on the machine's time, as a
// script does, so that a slow browser cannot let a timed screen run out before it); it waits
// in the queue until then, and so does everything behind it.
EM_JS(int, page_next_event, (PageEvent* e, double frame), {
    var q = Module.qpEvents;
    if (!q || !q.length || (q[0].frame !== undefined && frame < q[0].frame)) return 0;
    var x = q.shift();
    HEAP32[(e >> 2) + 0] = x.type;
    HEAP32[(e >> 2) + 1] = x.x | 0;
    HEAP32[(e >> 2) + 2] = x.y | 0;
    HEAP32[(e >> 2) + 3] = x.buttons | 0;
    stringToUTF8(x.key || "", e + 16, 24);
    return 1;
});

// Whether input waits in the page's queue (for a later retrace, say).
EM_JS(int, page_events_waiting, (), {
    return Module.qpEvents && Module.qpEvents.length ? 1 : 0;
});

// The page draws a frame on the first animation frame at or after `due` (on the clock of
// emscripten_get_now, the page's performance.now()), the newest due if several are, from this
// buffer, which stays as it is until it is handed over again kShownSlots frames later.
EM_JS(void, page_show, (const uint8_t* rgba, int width, int height, double frame, double due), {
    if (Module.qpShow) Module.qpShow(rgba, width, height, frame, due);
});

// The English help for the first run's question that waits ("" once none does), shown on the
// page beside the screen, and the magazine's name for the page's title.
EM_JS(void, page_help, (const char* text), {
    if (Module.qpHelp) Module.qpHelp(UTF8ToString(text));
});

EM_JS(void, page_title, (const char* title), {
    if (Module.qpTitle) Module.qpTitle(UTF8ToString(title));
});

// Gives the browser the time until `ms` have passed, or less when the page wakes the reader
// (the tab shown again; input too, when `for_input`). A hidden tab without sound sleeps until
// it is shown. 1 when input woke it.
EM_ASYNC_JS(int, page_sleep, (double ms, int for_input), {
    return await new Promise((wake) => {
        if (Module.qpSleep) Module.qpSleep(ms, wake, !!for_input);
        else setTimeout(() => wake(0), ms);
    });
});

// The reader's state line as it changes, and its last few hundred values, for scripts and tests
// that drive the page.
EM_JS(void, page_state, (const char* line), {
    Module.qpState = UTF8ToString(line);
    var log = Module.qpStates || (Module.qpStates = []);
    log.push(Module.qpState);
    if (log.length > 500) log.shift();
});

// Every retrace: the page's frame count, and its hook (tests take the canvas at a given frame).
EM_JS(void, page_frame, (double frame), {
    Module.qpFrame = frame;
    if (Module.qpOnFrame) Module.qpOnFrame(frame);
});

EM_JS(void, page_files_check, (), {
    if (Module.qpFilesCheck) Module.qpFilesCheck();
});

// Shows the screen when what it shows differs from the frame last handed to the page (the text
// cursor blinks about four times a second). A program that redraws its pointer in the same
// place on every pass costs a comparison, not a frame. True when it showed one, to be drawn
// when the wall clock reaches `due_ms`.
bool present(double due_ms) {
    Web& w = g_web;
    Vga& v = pc_vga();
    const bool blink = v.mode == 3 && (pc_time_us() / 267000) % 2;
    if (!shown_screen_update(w.shown, v, pc_text_memory(), pc_peek(kBiosCursorColumn), pc_peek(kBiosCursorRow), blink)) return false;
    render_frame(v, pc_text_memory(), pc_peek(kBiosCursorColumn), pc_peek(kBiosCursorRow), blink, w.frame);
    const size_t n = size_t{w.frame.width} * w.frame.height;
    w.slot = (w.slot + 1) % kShownSlots;
    std::vector<uint8_t>& rgba = w.rgba[w.slot];
    rgba.resize(4 * n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t p = w.frame.pixels[i];
        rgba[4 * i] = static_cast<uint8_t>(p >> 16);
        rgba[4 * i + 1] = static_cast<uint8_t>(p >> 8);
        rgba[4 * i + 2] = static_cast<uint8_t>(p);
        rgba[4 * i + 3] = 0xFF;
    }
    page_show(rgba.data(), static_cast<int>(w.frame.width), static_cast<int>(w.frame.height),
              static_cast<double>(pc_frames()), due_ms);
    return true;
}

// The PC key for a page key (KeyboardEvent.key), or false for keys the PC has no use for here.
bool pc_key_of(const char* key, uint8_t* character, uint8_t* scan) {
    struct Map {
        const char* page;
        const char* name;  // the script language's name of the key
    };
    static const Map kNames[] = {
        {"Enter", "Enter"}, {"Escape", "Esc"},   {"ArrowUp", "Up"},     {"ArrowDown", "Down"},
        {"ArrowLeft", "Left"}, {"ArrowRight", "Right"}, {"Home", "Home"}, {"End", "End"},
        {"PageUp", "PgUp"}, {"PageDown", "PgDn"}, {"Tab", "Tab"},       {"Backspace", "Backspace"},
        {" ", "Space"},
        {"F1", "F1"}, {"F2", "F2"}, {"F3", "F3"}, {"F4", "F4"}, {"F5", "F5"},
        {"F6", "F6"}, {"F7", "F7"}, {"F8", "F8"}, {"F9", "F9"}, {"F10", "F10"},
    };
    for (const auto& m : kNames) {
        if (std::strcmp(m.page, key) == 0) return key_by_name(m.name, character, scan);
    }
    if (std::strcmp(key, "Insert") == 0) return *character = 0, *scan = kScanInsert, true;
    if (std::strcmp(key, "Delete") == 0) return *character = 0, *scan = kScanDelete, true;
    if (key[0] >= 0x20 && key[0] < 0x7F && key[1] == 0) return key_by_name(std::string(1, key[0]), character, scan);
    return false;
}

void take_events() {
    PageEvent e{};
    while (page_next_event(&e, static_cast<double>(pc_frames()))) {
        // The page reports the pointer in 640x480 screen pixels; the driver counts twice as many.
        if (e.type == kMove) {
            pc_mouse_move(2 * e.x, 2 * e.y);
        } else if (e.type == kButtons) {
            pc_mouse_move(2 * e.x, 2 * e.y);
            pc_mouse_buttons(static_cast<uint16_t>(e.buttons & 7));
        } else if (e.type == kKey) {
            uint8_t character, scan;
            if (pc_key_of(e.key, &character, &scan)) pc_key_press(character, scan);
        } else if (e.type == kEnd) {
            throw ProcessEnded{0};
        }
    }
}

}  // namespace

bool window_open(const WindowOptions&, std::string&) {
    g_web = Web{};
    web_text_reset();
    g_web.wall_base_ms = emscripten_get_now();
    page_title(g_magazine.empty() ? "Quillorpost #67" : g_magazine.c_str());
    return true;
}

EM_JS(void, page_ended, (), {
    if (Module.qpEnded) Module.qpEnded();
});

// The help for the question that waits is shown on the page, beside the screen, until it is
// cleared. A notice is said on the error stream too, which the page lists in full.
void window_set_help(const std::string& text) { page_help(text.c_str()); }
void window_notice(const std::string&) {}

void window_set_magazine(const std::string& name) {
    g_magazine = name;
    page_title(name.c_str());
}
std::string window_title() { return ""; }

void window_close() {
    // The page draws the last frame it was handed as it shows the end, from the buffers that
    // go with the rest of the state just after.
    page_ended();
    g_web = Web{};
    web_text_reset();
    g_magazine.clear();
}

void window_waited(ScriptRunner* script, bool for_input) {
    Web& w = g_web;
    take_events();
    if (script && !w.script_done && !script_step(*script, for_input)) w.script_done = true;
    bool retrace = false;
    if (pc_frames() != w.shown_frame) {
        w.shown_frame = pc_frames();
        // Each frame is drawn at its own time on the machine's clock, as the wall clock keeps it,
        // so that the display's frames take them evenly however unevenly the machine's sleeps
        // end; but the answer to input that woke a machine running ahead is drawn at once.
        const double due_ms = w.answering ? 0 : w.wall_base_ms + static_cast<double>(pc_time_us() - w.machine_base_us) / 1000.0;
        const bool shown = present(due_ms);
        page_frame(static_cast<double>(w.shown_frame));
        std::string state = reader_state_line();
        if (state != w.state) {
            w.state = state;
            page_state(state.c_str());
        }
        web_text_follow();
        // Twice a second the page looks for files the reader has written: its own to keep,
        // saved articles and pictures to offer as downloads.
        if (w.shown_frame - w.files_checked_frame >= 30) {
            w.files_checked_frame = w.shown_frame;
            page_files_check();
        }
        w.quiet = !shown && !(script && !w.script_done) && !page_events_waiting();
        if (shown || w.shown_frame >= w.answer_frame + 2) w.answering = false;
        ++w.unyielded;
        retrace = true;
    }
    // Keep the machine's clock level with the wall clock: give the browser the time while it
    // runs ahead, and start afresh when it has fallen far behind rather than racing to catch up.
    // A retrace that showed something new yields at once, so the page stays live while the
    // machine computes, and the next frame comes on time; a quiet one lets the machine run a few
    // retraces ahead first. A machine a few milliseconds ahead goes on until the next retrace
    // rather than sleep twice in one (each sleep unwinds and rewinds the program's stack).
    const double machine_ms = static_cast<double>(pc_time_us() - w.machine_base_us) / 1000.0;
    const double wall_ms = emscripten_get_now() - w.wall_base_ms;
    const bool still = w.quiet || w.answering;
    bool ahead = still;
    if (ahead && audio_device_open()) {
        // Not before the sound plays: the queue's depth from then on is what it holds when it
        // starts, less how far ahead the machine was.
        const uint32_t room = kAudioRate * 4 / 1000 * (sound_device_lead().ceiling_ms - kQueueRoomMs);
        ahead = audio_device_running() && sound_device_queued() < room;
    }
    const double lead = !ahead ? (retrace ? 1 : 4) : w.answering ? kQuietLeadMs + kAnswerLeadMs : kQuietLeadMs;
    const bool sleep = machine_ms > wall_ms + lead;
    const bool yield = retrace && (!ahead || w.unyielded >= kQuietRetraces);
    if (sleep || yield) {
        // A sleep of a still screen ends for input. It may be longer than a retrace though the
        // machine runs ahead no further: sound played late (a busy machine) fills the queue to
        // its ceiling while the machine is still ahead of the wall clock. Any other sleep ends
        // within a retrace.
        if (page_sleep(sleep ? machine_ms - wall_ms : 0, still ? 1 : 0)) {
            w.answering = true;
            w.answer_frame = pc_frames();
        }
        w.unyielded = 0;
    }
    // After a long sleep (a hidden tab) or a long stall, start afresh rather than race to catch
    // up. A shorter one is caught up, so that the sound queued ahead carries on unbroken.
    const double after_ms = sleep || yield ? emscripten_get_now() - w.wall_base_ms : wall_ms;
    if (after_ms > machine_ms + 500) {
        w.wall_base_ms = emscripten_get_now();
        w.machine_base_us = pc_time_us();
    }
}
