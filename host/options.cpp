/*
 * Turns the command line into a HostOptions by way of one table, whose rows carry both the help
 * text and the function that stores the value. Parsing runs in two stages: options are applied as
 * they are met, while plain words are set aside and sorted afterwards into the DOS tail and the
 * magazine path. That order lets the words be checked against --tail and --dir wherever those
 * stood on the line. The combined result is checked last, and the help is printed from the same
 * rows.
 */
#include "host/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// One row of the table. `apply` gets nullptr as its value for a flag, and on a bad value it sets
// `error` and returns false, which ends the parsing.
struct Option {
    const char* name;
    const char* argument;  // nullptr for a flag
    const char* help;
    bool (*apply)(HostOptions& o, const char* value, std::string& error);
    const char* (*values)() = nullptr;  // the values it takes, printed after the help
    const char* short_name = nullptr;   // the one-letter form, as -h for --help
};

// Accepts decimal text only when it is used up to its end and lies within min and max, both
// included. `end != text` refuses an empty string, `*end == 0` refuses a tail as in "12x", and
// errno, cleared first because strtoll sets it only on failure, catches overflow. `value` is
// written even when the result is false.
bool parse_number(const char* text, long long min, long long max, long long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == 0 && value >= min && value <= max;
}

// HH:MM:SS.hh as hundredths of a second since midnight.
bool parse_clock(const char* text, uint32_t& cs) {
    // `c` stays 0 when no fraction follows, so 12:00:00 and 12:00:00.00 both give 4,320,000.
    unsigned h, m, s, c = 0;
    int used = 0;
    if (std::sscanf(text, "%2u:%2u:%2u%n", &h, &m, &s, &used) != 3) return false;
    if (text[used] == '.') {
        int more = 0;
        // `more` counts the characters read after the point and must be 2: "12:00:00.5" is refused
        // rather than read as 5 hundredths. `used` then moves past the fraction, so the
        // end-of-text test below covers both forms.
        if (std::sscanf(text + used + 1, "%2u%n", &c, &more) != 1 || more != 2) return false;
        used += 1 + more;
    }
    if (text[used] != 0 || h > 23 || m > 59 || s > 59) return false;
    cs = ((h * 60 + m) * 60 + s) * 100 + c;
    return true;
}

// The rows are printed by --help in this order. A row whose argument is nullptr is a flag. The
// lambdas capture nothing, which is what lets them convert to the plain function pointer in
// Option. `return e = "...", false` sets the reason and then returns false through the comma
// operator.
const Option kOptions[] = {
    {"--dir", "DIR", "the magazine folder, as PATH",
     [](HostOptions& o, const char* v, std::string&) { o.path = v; return true; }},
    {"--sample", "DIR", "the issue to open when no magazine is given and there is no ./QP#67.EXE (default: the installed sample issue)",
     [](HostOptions& o, const char* v, std::string&) { o.sample = v; return true; }},
    {"--save-dir", "DIR", "where the reader's files go (default: the magazine folder when it can be written, else ~/.local/share/qp67/<folder>-QP#67-<hash>, after the magazine folder's name, the program file's and its path)",
     [](HostOptions& o, const char* v, std::string&) { o.save_dir = v; return true; }},
    {"--setup", nullptr, "ask the first-run questions again (music, video card); the answers are kept in QP#67.CFG in the save folder",
     [](HostOptions& o, const char*, std::string&) { o.setup = true; return true; }},
    {"--tail", "TEXT", "the DOS command tail exactly as DOS passes it, leading space included (qp67 M is --tail \" M\")",
     [](HostOptions& o, const char* v, std::string&) {
         o.tail = v;
         // Recorded apart from the text, so that an M word still conflicts with --tail when its
         // text is empty.
         o.tail_given = true;
         return true;
     }},
    {"--headless", nullptr, "run without a window, on the machine's own clock",
     [](HostOptions& o, const char*, std::string&) { o.headless = true; return true; }},
    {"--script", "FILE", "drive the reader from a script (see SCRIPTS.md, installed in share/doc/qp67)",
     [](HostOptions& o, const char* v, std::string&) { o.script = v; return true; }},
    {"--scale", "N", "window size as a multiple of 640x480 (default, and at most: the largest that fits the desktop)",
     [](HostOptions& o, const char* v, std::string& e) {
         long long n;
         if (!parse_number(v, 1, 16, n)) return e = "--scale takes 1 to 16", false;
         o.scale = static_cast<unsigned>(n);
         return true;
     }},
    {"--fullscreen", nullptr, "start full screen (Alt+Enter switches)",
     [](HostOptions& o, const char*, std::string&) { o.fullscreen = true; return true; }},
    {"--open", "ITEM", "open item ITEM (0 to 486) straight after start-up, without the title pictures",
     [](HostOptions& o, const char* v, std::string& e) {
         long long n;
         if (!parse_number(v, 0, 486, n)) return e = "--open takes an item from 0 to 486", false;
         o.open_item = static_cast<int>(n);
         return true;
     }},
    {"--mute", nullptr, "do not open the host's sound device",
     [](HostOptions& o, const char*, std::string&) { o.mute = true; return true; }},
    {"--no-mouse", nullptr, "a machine without a mouse driver",
     [](HostOptions& o, const char*, std::string&) { o.machine.mouse_present = false; return true; }},
    {"--no-xms", nullptr, "a machine without an XMS driver",
     [](HostOptions& o, const char*, std::string&) { o.machine.xms_present = false; return true; }},
    {"--xms-free", "KB", "free extended memory in KB (default 15360)",
     [](HostOptions& o, const char* v, std::string& e) {
         long long n;
         if (!parse_number(v, 0, 65535, n)) return e = "--xms-free takes 0 to 65535 (KB)", false;
         o.machine.xms_free_kb = static_cast<uint32_t>(n);
         return true;
     }},
    {"--clock", "HH:MM:SS.hh", "the time of day when the machine starts (default 12:00:00.00)",
     [](HostOptions& o, const char* v, std::string& e) {
         if (!parse_clock(v, o.machine.clock_start_cs)) return e = "--clock takes HH:MM:SS or HH:MM:SS.hh", false;
         return true;
     }},
    {"--disk-limit", "BYTES", "the disk is full after this many bytes have been written",
     [](HostOptions& o, const char* v, std::string& e) {
         long long n;
         // The upper bound is 2^40 bytes; 0 is accepted.
         if (!parse_number(v, 0, 1ll << 40, n)) return e = "--disk-limit takes a number of bytes", false;
         o.machine.disk_limit = n;
         return true;
     }},
    {"--env", "NAME=VALUE", "add a variable to the machine's environment (may be repeated)",
     [](HostOptions& o, const char* v, std::string& e) {
         const char* eq = std::strchr(v, '=');
         // The name must not be empty, but the value may be: "A=" passes and "=A" does not. Only
         // the first '=' matters, so the value can hold others.
         if (!eq || eq == v) return e = "--env takes NAME=VALUE", false;
         o.environment.push_back(v);
         return true;
     }},
    {"--svga", "NAME", "the video card's chipset: auto (default: a VESA card that becomes the chipset chosen at the first run) or a fixed one:",
     [](HostOptions& o, const char* v, std::string& e) {
         // The chip starts as Vesa, and "auto" leaves it so with the follow flag set. Any other
         // name clears the flag and must be known to the lookup, which fills in the chip. Setting
         // both fields each time lets a later --svga fully replace an earlier one.
         o.machine.svga = SvgaChip::Vesa;
         o.machine.svga_follows_program = std::strcmp(v, "auto") == 0;
         if (!o.machine.svga_follows_program && !svga_chip_from_name(v, &o.machine.svga))
             return e = std::string("--svga takes auto or one of: ") + svga_chip_names(), false;
         return true;
     },
     svga_chip_names},
    {"--vesa-granularity", "KB", "the window granularity the VESA BIOS reports (default 64; 0 allowed, for a card that moves in 4 KB steps)",
     [](HostOptions& o, const char* v, std::string& e) {
         long long n;
         if (!parse_number(v, 0, 64, n)) return e = "--vesa-granularity takes 0 to 64 (KB)", false;
         o.machine.vesa_granularity_kb = static_cast<uint32_t>(n);
         return true;
     }},
    {"--audio-out", "FILE.wav", "also write the sound to a WAV file (44.1 kHz 16-bit stereo)",
     [](HostOptions& o, const char* v, std::string&) {
         o.audio_out = v;
         return true;
     }},
    {"--card", "NAME", "the sound card: none, sb1, sb2, sbpro, sb16 (default) or gus",
     [](HostOptions& o, const char* v, std::string& e) {
         if (!sound_card_named(v, &o.machine.card)) return e = "--card takes none, sb1, sb2, sbpro, sb16 or gus", false;
         return true;
     }},
    {"--sb-port", "HEX", "the Sound Blaster's port (default 220)",
     [](HostOptions& o, const char* v, std::string& e) {
         unsigned p;
         // The number is read as hexadecimal, and its last digit must be 0: 220 and 240 pass, 225
         // does not.
         if (std::sscanf(v, "%x", &p) != 1 || p < 0x200 || p > 0x2F0 || (p & 0x0F)) return e = "--sb-port takes 200 to 2F0 (hex)", false;
         o.machine.sb_port = static_cast<uint16_t>(p);
         return true;
     }},
    {"--sb-irq", "N", "the Sound Blaster's interrupt line: 2, 3, 5, 7 or 10 (default 5)",
     [](HostOptions& o, const char* v, std::string& e) {
         long long n;
         if (!parse_number(v, 2, 10, n) || (n != 2 && n != 3 && n != 5 && n != 7 && n != 10)) return e = "--sb-irq takes 2, 3, 5, 7 or 10", false;
         o.machine.sb_irq = static_cast<uint8_t>(n);
         return true;
     }},
    {"--sb-dma", "N", "the Sound Blaster's DMA channel: 0, 1 or 3 (default 1)",
     [](HostOptions& o, const char* v, std::string& e) {
         long long n;
         if (!parse_number(v, 0, 3, n) || n == 2) return e = "--sb-dma takes 0, 1 or 3", false;
         o.machine.sb_dma = static_cast<uint8_t>(n);
         return true;
     }},
    {"--gus-port", "HEX", "the Gravis UltraSound's port (default 240)",
     [](HostOptions& o, const char* v, std::string& e) {
         unsigned p;
         if (std::sscanf(v, "%x", &p) != 1 || p < 0x200 || p > 0x2F0 || (p & 0x0F)) return e = "--gus-port takes 200 to 2F0 (hex)", false;
         o.machine.gus_port = static_cast<uint16_t>(p);
         return true;
     }},
    {"--vesa-bad-window", nullptr, "a VESA BIOS whose window A is not writable",
     [](HostOptions& o, const char*, std::string&) { o.machine.vesa_window_writable = false; return true; }},
    {"--help", nullptr, "print this help and exit",
     [](HostOptions& o, const char*, std::string&) { o.help = true; return true; }, nullptr, "-h"},
    {"--version", nullptr, "print the version and exit",
     [](HostOptions& o, const char*, std::string&) { o.version = true; return true; }},
};

}  // namespace

// Options take effect at once, so a repeated one overrides the earlier value, except --env, which
// adds to the list. On a false return `o` may be partly filled and should not be used.
bool parse_options(int argc, char** argv, HostOptions& o, std::string& error) {
    std::vector<std::string> words;
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Only the first "--" is swallowed; everything after it is a plain word, even if it begins
        // with dashes.
        if (!options_done && std::strcmp(arg, "--") == 0) {
            options_done = true;
            continue;
        }
        const Option* by_letter = nullptr;
        for (const auto& opt : kOptions) {
            if (!options_done && opt.short_name && std::strcmp(arg, opt.short_name) == 0) by_letter = &opt;
        }
        if (by_letter) {
            // Passing nullptr is right only while each row with a short name is a flag, as --help
            // is.
            if (!by_letter->apply(o, nullptr, error)) return false;
            continue;
        }
        // Only a double dash marks an option here, so an unlisted single-dash word such as "-x" is
        // taken as the magazine's path.
        if (options_done || std::strncmp(arg, "--", 2) != 0) {
            words.push_back(arg);
            continue;
        }
        std::string name = arg;
        const char* value = nullptr;
        // Split at the first '=' so that "--env=A=B" gives the name --env and the value "A=B". The
        // value points into argv, and an empty one, as in "--scale=", is still a value and goes to
        // `apply` for judgement.
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = arg + eq + 1;
            name.resize(eq);
        }
        const Option* found = nullptr;
        for (const auto& opt : kOptions) if (name == opt.name) found = &opt;
        if (!found) {
            error = "unknown option " + name + " (see --help)";
            return false;
        }
        if (found->argument && !value) {
            if (i + 1 >= argc) {
                error = name + " needs " + found->argument;
                return false;
            }
            // The next argument is taken whatever it looks like, so "--dir --mute" names a folder
            // called --mute.
            value = argv[++i];
        } else if (!found->argument && value) {
            error = name + " takes no value";
            return false;
        }
        if (!found->apply(o, value, error)) return false;
    }
    // The module switch's own words, M and /M, form the DOS command tail as DOS would pass it
    // (" M" for "qp67 M", "/M" for "qp67/M"); any other tail goes through --tail. Every other
    // word is the magazine's folder or program file.
    std::string tail = o.tail;
    for (const std::string& w : words) {
        if (w == "M" || w == "/M") {
            if (o.tail_given) {
                error = "the command tail is given twice: --tail and " + w;
                return false;
            }
            // A space goes before the word unless it is a /M that starts the tail: M gives " M",
            // /M gives "/M", and M followed by /M gives " M /M".
            if (!tail.empty() || w[0] != '/') tail += ' ';
            tail += w;
        } else if (o.path.empty()) {
            // A path already set by --dir counts too, so --dir together with a path word ends in
            // the error below.
            o.path = w;
        } else {
            error = "one magazine at a time: " + o.path + " and " + w + " (see --help)";
            return false;
        }
    }
    // DOS keeps the tail in 128 bytes: a length byte, up to 126 characters and a closing carriage
    // return. The limit covers text from --tail as well.
    if (tail.size() > 126) {
        error = "the command tail is longer than DOS allows (126 characters)";
        return false;
    }
    o.tail = tail;
    // True for " M" and "/M", whether from a word or from --tail. Such a run needs no input, so it
    // may be headless without a script, as may --help and --version, which main answers before the
    // reader starts.
    const bool module_switch = o.tail.size() == 2 && o.tail[1] == 'M';
    if (o.headless && o.script.empty() && !module_switch && !o.help && !o.version) {
        error = "--headless needs --script FILE: without a window the script is the only input";
        return false;
    }
    return true;
}

std::string options_help() {
    std::string s =
        "Usage: qp67 [OPTIONS] [PATH] [M]\n"
        "Reads the Quillorpost #67 magazine in QP#67.EXE on a model of the PC it was made for.\n"
        "PATH is the magazine's folder or its program file; without one, ./QP#67.EXE, else the\n"
        "installed sample issue. The argument M (or /M) writes the two music module files and\n"
        "ends, with no window and no sound.\n\n"
        "The first run asks, on Hungarian screens, whether you want music (I yes, N no) and which\n"
        "video card you have (1, VESA, if unsure; Esc leaves without saving). The answers are kept\n"
        "in QP#67.CFG in the save folder; --setup asks again.\n\nOptions:\n";
    for (const auto& opt : kOptions) {
        std::string left = std::string("  ") + (opt.short_name ? std::string(opt.short_name) + ", " : "") + opt.name +
                           (opt.argument ? std::string(" ") + opt.argument : "");
        // The help text starts at column 26. A left part of 26 characters or more is not cut but
        // gets two spaces instead: "  --dir DIR" has 11 characters and is padded with 15.
        if (left.size() < 26) left.resize(26, ' ');
        else left += "  ";
        s += left + opt.help + (opt.values ? std::string(" ") + opt.values() : "") + "\n";
    }
    s += "\nKeys in the window (the magazine uses none of them):\n"
         "  Alt+Enter               full screen or back\n"
         "  Ctrl+F5                 a screenshot: qp67-DATE-TIME.png in the save folder\n"
         "  Ctrl+F6                 start or stop recording the sound: qp67-DATE-TIME.wav in the save folder\n";
    return s;
}
