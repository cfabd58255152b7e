// The script language's every command, well and badly formed: what each line becomes, and the
// line and reason of the first bad one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/script.h"

namespace {

std::string shape(const std::vector<ScriptCommand>& commands) {
    std::string out;
    for (const ScriptCommand& c : commands) {
        if (!out.empty()) out += ' ';
        switch (c.kind) {
        case ScriptCommand::Key: out += "key" + std::to_string(c.character) + "/" + std::to_string(c.scan); break;
        case ScriptCommand::Wait: out += "wait" + std::to_string(c.frames); break;
        case ScriptCommand::Shot: out += "shot:" + c.file; break;
        case ScriptCommand::Mouse:
            out += "mouse" + std::to_string(c.x) + "," + std::to_string(c.y) + "/" + std::to_string(c.buttons);
            break;
        case ScriptCommand::State: out += "state"; break;
        case ScriptCommand::Memory: out += "memory"; break;
        case ScriptCommand::Title: out += "title"; break;
        }
        out += "@" + std::to_string(c.line);
    }
    return out;
}

TEST(ScriptLines, EachCommandBecomesItsSteps) {
    struct Case {
        const char* script;
        const char* steps;
    } cases[] = {
        {"key Enter\n", "key13/28@1"},
        {"  key Esc  \r\n", "key27/1@1"},
        {"# a note\n\n\t\nwait 3\n", "wait3@4"},
        {"type ab\n", "key97/30@1 key98/48@1"},
        {"move 0 0\n", "mouse0,0/65535@1"},
        {"move 639 479\n", "mouse639,479/65535@1"},
        {"press left 10 20\n", "mouse10,20/1@1"},
        {"press right 10 20\n", "mouse10,20/2@1"},
        {"press both 10 20\n", "mouse10,20/3@1"},
        {"click left 5 6\n", "mouse5,6/1@1 wait1@1 mouse-1,6/0@1"},  // let go where the pointer is
        {"release\n", "mouse-1,0/0@1"},
        {"state\ntitle\nmemory\n", "state@1 title@2 memory@3"},
        {"wait 0\nwait 100000000\n", "wait0@1 wait100000000@2"},
        {"shot a.png\n", "shot:a.png@1"},
    };
    for (const Case& c : cases) {
        std::vector<ScriptCommand> commands;
        std::string error;
        ASSERT_TRUE(parse_script(c.script, commands, error)) << c.script << ": " << error;
        EXPECT_EQ(shape(commands), c.steps) << c.script;
    }
}

TEST(ScriptLines, TheFirstBadLineIsNamedWithItsReason) {
    struct Case {
        const char* script;
        const char* error;
    } cases[] = {
        {"key\n", "1: unknown key ''"},
        {"type\n", "1: 'type' needs a text"},
        {"move 640 0\n", "1: 'move' takes X Y inside 640x480"},
        {"move 0 480\n", "1: 'move' takes X Y inside 640x480"},
        {"move -1 0\n", "1: 'move' takes X Y inside 640x480"},
        {"move 0 -1\n", "1: 'move' takes X Y inside 640x480"},
        {"move 1 2 3\n", "1: 'move' takes X Y inside 640x480"},
        {"move 1\n", "1: 'move' takes X Y inside 640x480"},
        {"press middle 1 2\n", "1: the button is left, right or both"},
        {"click left 1\n", "1: 'click' takes left|right|both X Y inside 640x480"},
        {"release now\n", "1: 'release' takes nothing"},
        {"state 1\n", "1: 'state' takes nothing"},
        {"title x\n", "1: 'title' takes nothing"},
        {"memory x\n", "1: 'memory' takes nothing"},
        {"wait\n", "1: 'wait' takes a number of retraces"},
        {"wait 5x\n", "1: 'wait' takes a number of retraces"},
        {"wait -5\n", "1: 'wait' takes a number of retraces"},
        {"wait 100000001\n", "1: 'wait' takes a number of retraces"},
        {"shot .png\n", "1: 'shot' takes a file name ending in .png"},
        {"shot a.pcx\n", "1: 'shot' takes a file name ending in .png"},
        {"shot d/a.png\n", "1: 'shot' takes a file name, with no folder: d/a.png"},
        {"wait 1\nwait 2\nfly\nbogus\n", "3: unknown command 'fly'"},
    };
    for (const Case& c : cases) {
        std::vector<ScriptCommand> commands;
        std::string error;
        EXPECT_FALSE(parse_script(c.script, commands, error)) << c.script;
        EXPECT_EQ(error, c.error) << c.script;
    }
}

}  // namespace

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "host/window.h"
#include "pc/machine.h"
#include "tests/support/machine_fixture.h"

namespace {

// Runs `body` in a child process (a window is SDL's, once a process) on SDL's dummy drivers
// with a machine started (its files in `folder`); the child exits with what `body` returns,
// which must be 0. `codes` says what the other codes mean.
void expect_window_child(const std::function<int()>& body, const char* codes, const std::string& folder = ".") {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        MachineOptions o;
        o.console_to_stdout = false;
        o.folder = folder;
        start_machine(o);
        _exit(body());
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << codes;
}

// A window opened without a script (the reader as a user starts it) waits on the user: the
// machine's wait hook shows frames and reads input with no script to run.
TEST(WindowWait, WithoutAScriptTheWindowWaitsOnTheUser) {
    expect_window_child([] {
        std::string error;
        if (!window_open(WindowOptions{1, false}, error)) return 3;
        for (int i = 0; i < 3; ++i) window_waited(nullptr, i == 2);
        window_close();
        return 0;
    }, "3: no window");
}

}  // namespace

#include "host/capture.h"
#include "pc/bios_data.h"
#include "pc/render.h"
#include "tests/support/issue_fixture.h"
#include "tests/support/png_read.h"

namespace {

// A screenshot of a text screen shows the cursor as the screen shows it at that moment: lit in
// the blink's lit half, dark in the other.
TEST(TextScreenshot, ShowsTheCursorAsItBlinks) {
    TempDir saves;
    MachineOptions o;
    o.console_to_stdout = false;
    o.folder = saves.path;
    start_machine(o);
    Regs r;
    r.ax = 0x03;
    pc_int(0x10, r);
    ASSERT_EQ(pc_vga().mode, 3);
    pc_poke(0xB8000 + 2 * (3 * 80 + 5), 'A');  // the cursor's cell, grey on black
    pc_poke(0xB8000 + 2 * (3 * 80 + 5) + 1, 0x07);
    pc_poke(kBiosCursorColumn, 5);
    pc_poke(kBiosCursorRow, 3);
    for (bool lit : {true, false}) {
        while (((pc_time_us() / 267000) % 2 == 1) != lit) pc_advance(1000);
        std::string message;
        ASSERT_TRUE(capture_screenshot(message)) << message;
        Frame shot, shown, other;
        ASSERT_TRUE(read_png(message.substr(message.find(' ') + 1), shot)) << message;
        render_frame(pc_vga(), pc_text_memory(), 5, 3, lit, shown);
        render_frame(pc_vga(), pc_text_memory(), 5, 3, !lit, other);
        ASSERT_FALSE(shown.pixels == other.pixels) << "the cursor shows in the frame";
        EXPECT_TRUE(shot.pixels == shown.pixels) << (lit ? "lit" : "dark");
        pc_advance(1000000);  // the next screenshot's name is a second later
    }
    pc_shutdown();
}

}  // namespace

#include <SDL2/SDL.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace {

// The share of the window's surface that shows the screen's red (all of it but the cursor's
// cell, for a screen of red blocks at 4:3), and the surface's width.
double red_share(SDL_Window* sdl, int* width) {
    SDL_Surface* shown = SDL_GetWindowSurface(sdl);
    SDL_Surface* rgb = shown ? SDL_ConvertSurfaceFormat(shown, SDL_PIXELFORMAT_RGB888, 0) : nullptr;
    if (!rgb) return -1;
    size_t red = 0;
    for (int y = 0; y < rgb->h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(rgb->pixels) + y * rgb->pitch);
        for (int x = 0; x < rgb->w; ++x) red += (row[x] & 0xFFFFFF) == 0xAA0000;
    }
    *width = rgb->w;
    const double share = static_cast<double>(red) / (static_cast<double>(rgb->w) * rgb->h);
    SDL_FreeSurface(rgb);
    return share;
}

// A text screen of red blocks in a window at its own size; the window, or null.
SDL_Window* red_screen_in_a_window() {
    Regs r;
    r.ax = 0x03;
    pc_int(0x10, r);
    for (uint32_t i = 0; i < 80 * 25; ++i) {
        pc_poke(0xB8000 + 2 * i, 0xDB);      // a full block
        pc_poke(0xB8000 + 2 * i + 1, 0x04);  // red on black
    }
    std::string error;
    if (!window_open(WindowOptions{1, false}, error)) return nullptr;
    SDL_Window* sdl = nullptr;
    for (uint32_t id = 1; id < 16 && !sdl; ++id) sdl = SDL_GetWindowFromID(id);
    return sdl;
}

// What the window shows is the machine's screen: a text screen of red blocks is red in the
// window's surface once the wait hook has run.
TEST(WindowWait, TheWindowShowsTheScreen) {
    expect_window_child([] {
        SDL_Window* sdl = red_screen_in_a_window();
        if (!sdl) return 3;
        for (int i = 0; i < 3; ++i) {
            pc_advance(20000);  // a retrace goes by: a frame to show
            window_waited(nullptr, false);
        }
        // The window draws onto its own surface: what it last sent to the screen.
        int width = 0;
        const double red = red_share(sdl, &width);
        window_close();
        return red < 0 ? 5 : red > 0.5 ? 0 : 6;
    }, "3: no window, 5: no pixels, 6: the frame is not the screen");
}

// Retraces go by, each a frame to show. An event the desktop sends comes in on the first wait
// or the second: SDL may end a round of events before one that came after it began.
void retraces_and_waits(int count) {
    for (int i = 0; i < count; ++i) {
        pc_advance(20000);
        window_waited(nullptr, false);
    }
}

// A window whose pixels were lost (another window lay over it, it was made larger, the
// graphics driver dropped what it held) gets the screen again although the screen itself did
// not change: the desktop says so with a window event, and the next frame draws it whole.
// Without that event an unchanged screen is not drawn again (it costs only a comparison).
TEST(WindowWait, AWindowThatLostItsPixelsIsDrawnAgain) {
    expect_window_child([] {
        SDL_Window* sdl = red_screen_in_a_window();
        if (!sdl) return 3;
        int width = 0;
        retraces_and_waits(3);
        if (red_share(sdl, &width) < 0.95) return 4;
        struct Case {
            const char* what;
            Uint32 type;
            Uint8 window_event;
        };
        const Case cases[] = {
            {"uncovered", SDL_WINDOWEVENT, SDL_WINDOWEVENT_EXPOSED},
            {"the render targets reset", SDL_RENDER_TARGETS_RESET, 0},
            {"the render device reset", SDL_RENDER_DEVICE_RESET, 0},
        };
        int code = 10;
        for (const Case& c : cases) {
            // What another window left there.
            SDL_Surface* surface = SDL_GetWindowSurface(sdl);
            SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0xFF, 0));
            retraces_and_waits(2);
            if (red_share(sdl, &width) > 0.01) {  // the cursor's cell may blink meanwhile
                std::fprintf(stderr, "before the event of: %s\n", c.what);
                return code;
            }
            SDL_Event e{};
            e.type = c.type;
            if (c.type == SDL_WINDOWEVENT) {
                e.window.windowID = SDL_GetWindowID(sdl);
                e.window.event = c.window_event;
            }
            SDL_PushEvent(&e);
            retraces_and_waits(2);
            if (red_share(sdl, &width) < 0.95) {
                std::fprintf(stderr, "after the event of: %s\n", c.what);
                return code + 1;
            }
            code += 10;
        }
        // Made larger, the window has a new surface, nothing on it yet; the screen fills it.
        SDL_SetWindowSize(sdl, 1280, 960);
        retraces_and_waits(2);
        const double share = red_share(sdl, &width);
        if (width != 1280) return 5;
        if (share < 0.95) return 6;
        window_close();
        return 0;
    }, "3: no window, 4: the screen is not shown, 10/20/30: the screen was drawn again without a window event, "
       "11: not drawn again once uncovered, 21, 31: not drawn again after the render targets or device reset, "
       "5: the surface did not grow with the window, 6: the larger window does not show the screen");
}

// What the user does in the window reaches the machine: a key pressed and let go goes once into
// the BIOS's type-ahead buffer, the pointer's place and buttons into the mouse driver's (which counts two of its
// units a screen pixel), also in a window larger than the screen.
TEST(WindowWait, KeysAndThePointerInTheWindowReachTheMachine) {
    expect_window_child([] {
        SDL_Window* sdl = red_screen_in_a_window();
        if (!sdl) return 3;
        Regs m;
        m.ax = 0x00;
        pc_int(0x33, m);
        const uint32_t id = SDL_GetWindowID(sdl);
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.windowID = id;
        key.key.keysym.sym = SDLK_a;
        SDL_PushEvent(&key);
        key.type = SDL_KEYUP;  // a key let go again types nothing more
        key.key.state = SDL_RELEASED;
        SDL_PushEvent(&key);
        SDL_Event move{};
        move.type = SDL_MOUSEMOTION;
        move.motion.windowID = id;
        move.motion.x = 100;
        move.motion.y = 50;
        SDL_PushEvent(&move);
        SDL_Event press{};
        press.type = SDL_MOUSEBUTTONDOWN;
        press.button.windowID = id;
        press.button.button = SDL_BUTTON_LEFT;
        press.button.state = SDL_PRESSED;
        press.button.x = 100;
        press.button.y = 50;
        SDL_PushEvent(&press);
        retraces_and_waits(2);
        if (pc_keys_waiting() != 1) return 4;
        Regs k;
        k.ax = 0x0000;
        pc_int(0x16, k);
        if (lo(k.ax) != 'a') return 5;
        m = Regs{};
        m.ax = 0x03;
        pc_int(0x33, m);
        if (m.cx != 200 || m.dx != 100) return 6;
        if ((m.bx & 1) == 0) return 7;
        // In a window twice the screen's size a window pixel is half a screen pixel: (1201, 901)
        // lies in screen pixel (600, 450), not one further.
        SDL_SetWindowSize(sdl, 1280, 960);
        for (const auto& [function, most] : {std::pair{0x07, 1279}, std::pair{0x08, 959}}) {  // the reader's ranges
            m = Regs{};
            m.ax = static_cast<uint16_t>(function), m.cx = 0, m.dx = static_cast<uint16_t>(most);
            pc_int(0x33, m);
        }
        retraces_and_waits(2);
        move.motion.x = 1201;
        move.motion.y = 901;
        SDL_PushEvent(&move);
        retraces_and_waits(2);
        m = Regs{};
        m.ax = 0x03;
        pc_int(0x33, m);
        if (m.cx != 1200 || m.dx != 900) {
            std::fprintf(stderr, "the pointer at %d, %d\n", m.cx / 2, m.dx / 2);
            return 8;
        }
        window_close();
        return 0;
    }, "3: no window, 4: not one key waiting, 5: another key, 6: the pointer is elsewhere, 7: the left button is not held, "
       "8: the pointer is elsewhere in the larger window");
}

// Alt+Enter and Ctrl+F5 are the window's: they switch full screen and take a screenshot, and
// the magazine never sees them (an Enter would open the item under the bar).
TEST(WindowWait, TheWindowsOwnKeysDoNotReachTheMachine) {
    TempDir saves;
    expect_window_child([&saves] {
        SDL_Window* sdl = red_screen_in_a_window();
        if (!sdl) return 3;
        retraces_and_waits(1);
        auto press = [sdl](SDL_Keycode sym, Uint16 mod) {
            SDL_Event key{};
            key.type = SDL_KEYDOWN;
            key.key.windowID = SDL_GetWindowID(sdl);
            key.key.keysym.sym = sym;
            key.key.keysym.mod = mod;
            SDL_PushEvent(&key);
            retraces_and_waits(2);
        };
        press(SDLK_RETURN, KMOD_LALT);
        if (pc_keys_waiting() != 0) return 4;
        if (!(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN_DESKTOP)) return 5;
        press(SDLK_F5, KMOD_LCTRL);
        if (pc_keys_waiting() != 0) return 6;
        size_t shots = 0;
        for (const auto& entry : std::filesystem::directory_iterator(saves.path)) shots += entry.path().extension() == ".png";
        if (shots != 1) return 7;
        window_close();
        return 0;
    }, "3: no window, 4: Alt+Enter reached the machine, 5: not full screen, 6: Ctrl+F5 reached the machine, 7: no screenshot", saves.path);
}

}  // namespace

#include "host/options.h"

namespace {

// What a command line gives the reader: each numeric option at both ends of its range and one
// step beyond, each with the reason a user reads for a value refused; the other shapes of a
// bad command line, each with its own reason.
TEST(HostOptions, EachValueIsTakenInItsRangeAndRefusedBeyondIt) {
    using Got = std::function<long long(const HostOptions&)>;
    const Got scale = [](const HostOptions& o) { return o.scale; };
    const Got open = [](const HostOptions& o) { return o.open_item; };
    const Got xms = [](const HostOptions& o) { return o.machine.xms_free_kb; };
    const Got granularity = [](const HostOptions& o) { return o.machine.vesa_granularity_kb; };
    const Got sb_port = [](const HostOptions& o) { return o.machine.sb_port; };
    const Got gus_port = [](const HostOptions& o) { return o.machine.gus_port; };
    const Got irq = [](const HostOptions& o) { return o.machine.sb_irq; };
    const Got dma = [](const HostOptions& o) { return o.machine.sb_dma; };
    const Got clock = [](const HostOptions& o) { return o.machine.clock_start_cs; };
    const Got follows = [](const HostOptions& o) { return o.machine.svga_follows_program; };
    const Got help = [](const HostOptions& o) { return o.help; };
    struct Case {
        std::vector<const char*> argv;
        const char* error;  // "" when the line is taken
        Got got = nullptr;
        long long value = 0;
    };
    const Case cases[] = {
        {{"--scale", "1"}, "", scale, 1},
        {{"--scale", "16"}, "", scale, 16},
        {{"--scale=3"}, "", scale, 3},
        {{"--scale", "0"}, "--scale takes 1 to 16"},
        {{"--scale", "17"}, "--scale takes 1 to 16"},
        {{"--scale", "2x"}, "--scale takes 1 to 16"},
        {{"--open", "0"}, "", open, 0},
        {{"--open", "486"}, "", open, 486},
        {{"--open", "487"}, "--open takes an item from 0 to 486"},
        {{"--open", "-1"}, "--open takes an item from 0 to 486"},
        {{"--xms-free", "0"}, "", xms, 0},
        {{"--xms-free", "65535"}, "", xms, 65535},
        {{"--xms-free", "65536"}, "--xms-free takes 0 to 65535 (KB)"},
        {{"--vesa-granularity", "0"}, "", granularity, 0},
        {{"--vesa-granularity", "64"}, "", granularity, 64},
        {{"--vesa-granularity", "65"}, "--vesa-granularity takes 0 to 64 (KB)"},
        {{"--sb-port", "200"}, "", sb_port, 0x200},
        {{"--sb-port", "2F0"}, "", sb_port, 0x2F0},
        {{"--sb-port", "1F0"}, "--sb-port takes 200 to 2F0 (hex)"},
        {{"--sb-port", "300"}, "--sb-port takes 200 to 2F0 (hex)"},
        {{"--sb-port", "228"}, "--sb-port takes 200 to 2F0 (hex)"},
        {{"--gus-port", "2F0"}, "", gus_port, 0x2F0},
        {{"--gus-port", "1F0"}, "--gus-port takes 200 to 2F0 (hex)"},
        {{"--sb-irq", "2"}, "", irq, 2},
        {{"--sb-irq", "10"}, "", irq, 10},
        {{"--sb-irq", "4"}, "--sb-irq takes 2, 3, 5, 7 or 10"},
        {{"--sb-irq", "11"}, "--sb-irq takes 2, 3, 5, 7 or 10"},
        {{"--sb-dma", "0"}, "", dma, 0},
        {{"--sb-dma", "3"}, "", dma, 3},
        {{"--sb-dma", "2"}, "--sb-dma takes 0, 1 or 3"},
        {{"--sb-dma", "4"}, "--sb-dma takes 0, 1 or 3"},
        {{"--clock", "23:59:59.99"}, "", clock, 8639999},
        {{"--clock", "00:00:01"}, "", clock, 100},
        {{"--clock", "24:00:00"}, "--clock takes HH:MM:SS or HH:MM:SS.hh"},
        {{"--clock", "12:00:00.5"}, "--clock takes HH:MM:SS or HH:MM:SS.hh"},
        {{"--svga", "paradise"}, "", follows, 0},
        {{"--svga", "auto"}, "", follows, 1},
        {{"-h"}, "", help, 1},
        {{"--bogus"}, "unknown option --bogus (see --help)"},
        {{"--headless=yes"}, "--headless takes no value"},
        {{"--scale"}, "--scale needs N"},
        {{"--env", "=1"}, "--env takes NAME=VALUE"},
        {{"one", "two"}, "one magazine at a time: one and two (see --help)"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const char* a : c.argv) line += std::string(" ") + a;
        SCOPED_TRACE(line);
        std::vector<char*> argv = {const_cast<char*>("qp67")};
        for (const char* a : c.argv) argv.push_back(const_cast<char*>(a));
        HostOptions o;
        std::string error;
        const bool taken = parse_options(static_cast<int>(argv.size()), argv.data(), o, error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(taken, *c.error == 0);
        if (taken && c.got) {
            EXPECT_EQ(c.got(o), c.value);
        }
    }
    // A fixed chipset the machine does not know is refused with the names it knows.
    std::vector<char*> argv = {const_cast<char*>("qp67"), const_cast<char*>("--svga"), const_cast<char*>("cirrus9")};
    HostOptions o;
    std::string error;
    EXPECT_FALSE(parse_options(3, argv.data(), o, error));
    EXPECT_EQ(error.rfind("--svga takes auto or one of: ", 0), 0u) << error;
    EXPECT_NE(error.find("paradise"), std::string::npos) << error;
}

}  // namespace

namespace {

// --help lists the options as a reader scans them: each description in one column, after the
// option and its argument, as the window's keys below them are.
TEST(HostOptions, TheHelpsDescriptionsStandInOneColumn) {
    std::istringstream help(options_help());
    unsigned lines = 0;
    for (std::string line; std::getline(help, line);) {
        const bool option = line.rfind("  -", 0) == 0;
        const bool key = line.rfind("  Alt+", 0) == 0 || line.rfind("  Ctrl+", 0) == 0;
        if (!option && !key) continue;
        ++lines;
        const size_t gap = line.find("  ", 2);
        ASSERT_NE(gap, std::string::npos) << line;
        EXPECT_EQ(line.find_first_not_of(' ', gap), 26u) << line;
    }
    EXPECT_GT(lines, 20u);
}

}  // namespace

#include <clocale>

namespace {

// What the title says is set before the window opens (the magazine's name, a question's help, a
// notice) shows as soon as it has opened; and where the locale cannot carry UTF-8 (here C) the
// title's typographic marks come out as their ASCII kin, an ellipsis as three dots.
TEST(WindowTitle, WhatWasSetBeforeTheWindowOpenedShowsInThePlainForm) {
    expect_window_child([] {
        std::setlocale(LC_ALL, "C");
        window_set_magazine("Sz\xC5\x91l\xC5\x91");
        window_set_help("first run: press 1\xE2\x80\xA6");
        window_notice("\xE2\x80\x9Csaved\xE2\x80\x9D");
        std::string error;
        if (!window_open(WindowOptions{1, false}, error)) return 3;
        const std::string opened = window_title();
        window_close();
        if (opened != "Szolo - first run: press 1... - \"saved\"") {
            std::fprintf(stderr, "title on opening: \"%s\"\n", opened.c_str());
            return 4;
        }
        return 0;
    }, "3: no window; 4: the title on opening is not the magazine, help and notice in ASCII");
}

// The reader names its version and ends well, as a packager's script checks it.
TEST(HostOptions, TheVersionIsPrintedAndTheShellSeesSuccess) {
    const auto r = run_program({QP_QP67, "--version"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ASSERT_EQ(r.out.rfind("qp67 ", 0), 0u) << r.out;
    EXPECT_EQ(r.out.back(), '\n') << r.out;
}

}  // namespace
