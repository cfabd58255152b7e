#include "host/run.h"

#include "play/audio.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "host/magazine.h"
#include "host/save_folder.h"
#include "host/script.h"
#include "host/window.h"
#include "data/issue_data.h"
#include "data/locate.h"
#include "pc/cwi2.h"
#include "pc/loader.h"
#include "pc/svga.h"
#include "startup/lifetime.h"
#include "startup/main_line.h"
#include "reader/view.h"

namespace {

SvgaChip chosen_chip(void*) {
    const unsigned chipset = reader_view().chipset;
    return chipset < kChipsets ? chipset_table[chipset].card : pc_options().svga;
}

ScriptRunner g_script;
bool g_has_script = false;

// Headless, the machine's clock runs only as the program waits, and the script is the only
// input: when it has run out while the reader still waits, the run ends.
void headless_waited(void*, bool for_input) {
    audio_pump();
    if (!script_step(g_script, for_input)) {
        std::fprintf(stderr, "qp67: the script ran out while the reader was still running\n");
        throw ProcessEnded{3};
    }
}

// The first run's questions are in Hungarian: what each asks, in English, for the terminal and
// the window's title.
const char* setup_help(SetupStep step) {
    switch (step) {
        case kSetupMusic:
            return "first run: \"Akarsz zenét? (I/N)\" asks whether you want music: press I (yes) or N (no)";
        case kSetupChipset:
            return "first run: choose your video card from the list: press 1 (VESA) if unsure, or the key of "
                   "another; Esc leaves without saving the answers";
        case kSetupNone: break;
    }
    return "";
}

SetupStep g_helped_step = kSetupNone;  // the question whose help is shown
unsigned g_saves_named = 0;            // the program's saves named so far

// Names each file the reader's save mode wrote, as the capture keys name theirs.
void name_new_saves(const ReaderView& view) {
    if (view.saves_written == g_saves_named) return;
    g_saves_named = view.saves_written;
    const std::string path = path_in_folder(pc_options().folder, view.last_save);
    const std::string message = "saved " + path;
    std::fprintf(stderr, "qp67: %s\n", printable(message).c_str());
    window_notice(message);
}

void window_waited_hook(void*, bool for_input) {
    const ReaderView view = reader_view();
    if (for_input && view.screen == kScreenSetup && view.setup_step != g_helped_step) {
        g_helped_step = view.setup_step;
        // The window first, then the terminal: the page lists what the reader says, all but the
        // help it already shows.
        window_set_help(setup_help(view.setup_step));
        if (view.setup_step != kSetupNone) std::fprintf(stderr, "qp67: %s\n", setup_help(view.setup_step));
    } else if (view.screen != kScreenSetup && g_helped_step != kSetupNone) {
        g_helped_step = kSetupNone;
        window_set_help("");
    }
    name_new_saves(view);
    audio_pump();
    window_waited(g_has_script ? &g_script : nullptr, for_input);
}

bool is_folder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int run_reader(const HostOptions& given) {
    HostOptions options = given;
    std::vector<uint8_t> image;
    std::string error, magazine, program;
    unsigned missing = 0;
    std::vector<std::string> notes;
    bool ok = find_magazine(options.path, options.sample, magazine, program, error);
    if (ok) {
        const bool given_file = !options.path.empty() && !is_folder(options.path);
        ok = given_file ? load_program_file(program, image, error, &missing, &notes)
                        : load_magazine(magazine, image, error, &missing, &notes);
    }
    std::string notice;
    if (!ok || !choose_save_folder(options, program, options.machine.folder, notice, error)) {
        std::fprintf(stderr, "qp67: %s\n", printable(error).c_str());
        return 2;
    }
    if (!notice.empty()) std::fprintf(stderr, "qp67: %s\n", printable(notice).c_str());
    // Never a silent guess: say which pieces the file lacks and are lent by the sample issue.
    for (unsigned i = 0; i < kMissingPieceCount; ++i) {
        if (missing & (1u << i))
            std::fprintf(stderr, "qp67: no %s found in the program file; using the sample issue's own\n",
                         missing_piece_name(i));
    }
    for (const std::string& note : notes) std::fprintf(stderr, "qp67: %s\n", printable(note).c_str());
    options.machine.program_path = program;
    options.machine.program_name = kProgramName;
    if (options.setup) options.machine.unread_name = "QP#67.CFG";
    // The module switch writes the module files and ends: no window, no sound device.
    const bool modules_only = options.tail.size() == 2 && options.tail[1] == 'M';
    if (modules_only) options.headless = true, options.mute = true;
    g_script = ScriptRunner{};
    g_helped_step = kSetupNone;
    g_saves_named = 0;
    g_has_script = !options.script.empty();
    if (g_has_script) {
        std::vector<uint8_t> text;
        if (!read_whole_file(options.script, text, error, 16u << 20)) {
            std::fprintf(stderr, "qp67: %s\n", printable(error).c_str());
            return 2;
        }
        if (!parse_script(std::string(text.begin(), text.end()), g_script.commands, error)) {
            std::fprintf(stderr, "qp67: %s:%s\n", printable(options.script).c_str(), printable(error).c_str());
            return 2;
        }
    }
    if (!options.headless && !window_open(WindowOptions{options.scale, options.fullscreen}, error)) {
        std::fprintf(stderr, "qp67: %s\n", printable(error).c_str());
        return 2;
    }
    if (!options.headless && !notice.empty()) window_notice(notice);
    // A magazine of one's own names itself in the title, as in its contents header.
    const uint8_t* name = nullptr;
    uint32_t name_size = 0;
    if (!options.headless && issue_chunk(image.data(), image.size(), layout::kTagName, &name, &name_size)) {
        std::string title;
        for (uint32_t i = 0; i < name_size && name[i]; ++i) title += cwi2_to_utf8(name[i]);
        if (!title.empty()) window_set_magazine(title);
    }
    HostInterface host{options.headless ? headless_waited : window_waited_hook, nullptr, chosen_chip};
    std::vector<std::string> environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\"};
    for (const char* name : {"BLASTER", "ULTRASND"}) {
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    }
    for (const auto& var : options.environment) environment.push_back(var);

    pc_init(options.machine);
    program_reset();
    open_at_start = options.open_item;
    pc_set_host(&host);
    int code = 0;
    if (!audio_open(options.audio_out, !options.headless && !options.mute, "qp67", error)) {
        std::fprintf(stderr, "qp67: %s\n", printable(error).c_str());
        pc_shutdown();
        if (!options.headless) window_close();
        return 2;
    }
    // In the window the recording key may start a recording at any time.
    if (!options.headless) audio_keep_running();
    if (!pc_load_program(image.data(), static_cast<uint32_t>(image.size()), options.tail, environment)) {
        std::fprintf(stderr, "qp67: the environment is too large for the machine\n");
        code = 2;
    } else {
        try {
            program_entry(kLoadSegment, static_cast<uint32_t>(image.size()));
        } catch (const ProcessEnded& end) {
            code = end.code;
        }
        if (reader_view().setup_step == kSetupChipset) {
            struct stat st;
            const bool kept = options.setup && stat(path_in_folder(options.machine.folder, "QP#67.CFG").c_str(), &st) == 0;
            std::fprintf(stderr, "qp67: Esc on the video card list: nothing was saved%s\n",
                         kept ? "; the answers of before are kept" : ", so the questions come again at the next start");
        }
        // The program's last line (the module switch's "Ok.") has no line end: on a terminal the
        // shell's prompt starts on a line of its own.
        const std::string& console = pc_console_text();
        if (options.machine.console_to_stdout && !console.empty() && console.back() != '\n' && isatty(STDOUT_FILENO))
            std::fputc('\n', stdout);
    }
    audio_pump();
    audio_close();
    pc_shutdown();
    if (!options.headless) window_close();
    return code;
}
