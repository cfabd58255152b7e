/*
 * Parses a script into a flat list of commands and plays them into the machine as its frame count
 * advances. A line of the script can become several commands: a text becomes one key each, a click
 * becomes press, wait and release. The caller fills the runner's list through parse_script, then
 * calls script_step repeatedly; the position in the list and the frame to resume at are kept in
 * the runner between calls. The two line builders at the top serve the commands that print to
 * standard output.
 */
#include "host/script.h"

#include <cctype>
#include <cstdio>
#include <sstream>
#include <unistd.h>

#include "base/files.h"
#include "host/png.h"
#include "pc/bios_data.h"
#include "pc/keys.h"
#include "pc/machine.h"
#include "pc/render.h"
#include "startup/memory.h"
#include "reader/view.h"

// What the run holds: the program's conventional memory (the end of its data areas), its
// extended-memory blocks and open files, and the host process's resident size.
std::string memory_line() {
    // The second field of statm counts resident pages, so it is multiplied by the page size below:
    // 2560 pages of 4096 bytes print as rss_kb=10240. When the file cannot be opened or read the
    // line still comes out, with rss_kb=0.
    unsigned long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu %lu", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    char line[160];
    std::snprintf(line, sizeof line, "memory data_end=%04X xms_blocks=%u files_open=%u rss_kb=%lu", data_areas_end(),
                  pc_xms_blocks_in_use(), pc_dos_files_open(),
                  resident * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) / 1024);
    return line;
}

std::string reader_state_line() {
    // Indexed by the view's screen value with no range check, so the names must stay in the order
    // of those values, and a new screen needs a name here.
    static const char* const kScreens[] = {"text", "setup", "title", "menu", "article", "picture", "music", "cover"};
    const ReaderView v = reader_view();
    // A negative article number means none is open. The page and last page then come from the
    // menu, whatever screen is shown.
    const bool in_article = v.article >= 0;
    char line[256];
    std::snprintf(line, sizeof line, "state screen=%s page=%u last=%u selected=%u colour=%u savemode=%d article=%d music=%d module=%s",
                  kScreens[v.screen], in_article ? v.page : v.menu_page, in_article ? v.last_page : v.last_menu_page,
                  v.selected, v.text_colour, v.save_mode ? 1 : 0, v.article, v.music_playing ? 1 : 0, v.module);
    return line;
}

// Commands are appended as lines are read, so after a failure the list still holds those from
// before the bad line, and the caller must not run it.
bool parse_script(const std::string& text, std::vector<ScriptCommand>& commands, std::string& error) {
    std::istringstream in(text);
    std::string line;
    unsigned number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        // Without a blank after the word, find_first_of gives npos; the count is then still larger
        // than what is left, and substr stops at the end of the line.
        std::string word = line.substr(start, line.find_first_of(" \t", start) - start);
        size_t rest_at = line.find_first_not_of(" \t", start + word.size());
        std::string rest = rest_at == std::string::npos ? "" : line.substr(rest_at);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
        auto fail = [&](const std::string& why) {
            error = std::to_string(number) + ": " + why;
            return false;
        };
        ScriptCommand c{};
        c.kind = ScriptCommand::Key;
        c.line = number;
        if (word == "key") {
            if (!key_by_name(rest, &c.character, &c.scan)) return fail("unknown key '" + rest + "'");
            commands.push_back(c);
        } else if (word == "type") {
            // A text that is not empty proves that a blank and at least one more character follow
            // the word, so the offset of 5 below (the word and one separator) stays inside the
            // line. Further blanks are typed: with two spaces after the word, the first key is a
            // space.
            if (rest.empty()) return fail("'type' needs a text");
            // The text as written, spaces inside it included.
            std::string typed = line.substr(line.find("type") + 5);
            for (char ch : typed) {
                if (!key_by_name(std::string(1, ch), &c.character, &c.scan)) return fail("cannot type that character");
                commands.push_back(c);
            }
        } else if (word == "move" || word == "press" || word == "click") {
            std::istringstream args(rest);
            std::string button;
            if (word != "move") args >> button;
            int x = -1, y = -1;
            std::string extra;
            // Reading one word too many must fail, which is how trailing text is refused. A
            // forgotten button is caught as well: in "press 10 20" the button becomes "10", x
            // becomes 20 and y is missing.
            if (!(args >> x >> y) || (args >> extra) || x < 0 || x > 639 || y < 0 || y > 479)
                return fail("'" + word + "' takes " + (word == "move" ? "" : "left|right|both ") + "X Y inside 640x480");
            if (word != "move" && button != "left" && button != "right" && button != "both")
                return fail("the button is left, right or both");
            c.kind = ScriptCommand::Mouse;
            c.x = x;
            c.y = y;
            // FFFF: keep the buttons
            c.buttons = word == "move" ? 0xFFFF : button == "left" ? 1 : button == "right" ? 2 : 3;
            commands.push_back(c);
            // script_step runs all due commands in one call, so without the wait between them the
            // button would go down and up before the program could run and see it.
            if (word == "click") {
                ScriptCommand wait = c, release = c;
                wait.kind = ScriptCommand::Wait;
                wait.frames = 1;
                release.buttons = 0;
                release.x = -1;  // let go where the pointer is: the program may have moved it meanwhile
                commands.push_back(wait);
                commands.push_back(release);
            }
        } else if (word == "release") {
            if (!rest.empty()) return fail("'release' takes nothing");
            c.kind = ScriptCommand::Mouse;
            c.x = -1;
            c.buttons = 0;
            commands.push_back(c);
        } else if (word == "state") {
            if (!rest.empty()) return fail("'state' takes nothing");
            c.kind = ScriptCommand::State;
            commands.push_back(c);
        } else if (word == "title") {
            if (!rest.empty()) return fail("'title' takes nothing");
            c.kind = ScriptCommand::Title;
            commands.push_back(c);
        } else if (word == "memory") {
            if (!rest.empty()) return fail("'memory' takes nothing");
            c.kind = ScriptCommand::Memory;
            commands.push_back(c);
        } else if (word == "wait") {
            char* end = nullptr;
            unsigned long long n = std::strtoull(rest.c_str(), &end, 10);
            // The digit test refuses a sign, since strtoull would accept "-1" and wrap it to a
            // huge number. A number too large for the type comes back as the maximum and fails the
            // upper limit.
            if (rest.empty() || *end != 0 || !std::isdigit(static_cast<unsigned char>(rest[0])) || n > 100000000)
                return fail("'wait' takes a number of retraces");
            c.kind = ScriptCommand::Wait;
            c.frames = n;
            commands.push_back(c);
        } else if (word == "shot") {
            // The picture goes into the shot folder itself, never elsewhere through a path.
            if (rest.find('/') != std::string::npos) return fail("'shot' takes a file name, with no folder: " + rest);
            // The length is tested first, so the subtraction cannot wrap and at least one
            // character stands before the extension.
            if (rest.size() < 5 || rest.substr(rest.size() - 4) != ".png")
                return fail("'shot' takes a file name ending in .png");
            c.kind = ScriptCommand::Shot;
            c.file = rest;
            commands.push_back(c);
        } else {
            return fail("unknown command '" + word + "'");
        }
    }
    return true;
}

bool script_step(ScriptRunner& r, bool for_input) {
    // The end is tested before anything runs, so the call that runs the last command still returns
    // true. If that command ran at frame 100, the earliest false comes at frame 102; if it was a
    // wait of 10, at frame 110.
    if (r.next == r.commands.size() && pc_frames() >= r.resume_frame)
        return !(for_input && pc_keys_waiting() == 0 && pc_frames() >= r.last_frame + 2);
    // Commands run back to back within one frame until a wait moves resume_frame past the present;
    // a wait of 0 does not stop the loop.
    while (r.next < r.commands.size() && pc_frames() >= r.resume_frame) {
        const ScriptCommand& c = r.commands[r.next++];
        r.last_frame = pc_frames();
        switch (c.kind) {
            case ScriptCommand::Key:
                // A lost key is reported and the script goes on. Long runs of keys need waits
                // between them, so that the program can empty the buffer.
                if (!pc_key_press(c.character, c.scan))
                    std::fprintf(stderr, "qp67: script line %u: the keyboard buffer is full, key lost\n", c.line);
                break;
            case ScriptCommand::Wait: r.resume_frame = pc_frames() + c.frames; break;
            case ScriptCommand::Mouse:
                // The pointer moves before the buttons change, so a press happens at its new
                // place. A negative x leaves the pointer where it is.
                if (c.x >= 0) pc_mouse_move(2 * c.x, 2 * c.y);  // the driver counts twice the pixels
                if (c.buttons != 0xFFFF) pc_mouse_buttons(c.buttons);
                break;
            // Flushed at once, so that whoever reads the output through a pipe gets the line while
            // the run goes on.
            case ScriptCommand::State: std::fputs((reader_state_line() + "\n").c_str(), stdout); std::fflush(stdout); break;
            case ScriptCommand::Memory: std::fputs((memory_line() + "\n").c_str(), stdout); std::fflush(stdout); break;
            case ScriptCommand::Title:
                std::fputs(("title " + (r.title ? r.title() : std::string()) + "\n").c_str(), stdout);
                std::fflush(stdout);
                break;
            case ScriptCommand::Shot: {
                Frame frame;
                const Vga& v = pc_vga();
                // The picture is drawn from the machine's video state and not taken from a window,
                // so shots work in headless runs too.
                render_frame(v, pc_text_memory(), pc_peek(kBiosCursorColumn), pc_peek(kBiosCursorRow), false, frame);
                std::string error;
                const std::string path = r.shot_folder.empty() ? c.file : r.shot_folder + "/" + c.file;
                if (!write_png(path, frame, error)) std::fprintf(stderr, "qp67: script line %u: %s\n", c.line, printable(error).c_str());
                break;
            }
        }
    }
    return true;
}
