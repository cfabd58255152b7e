#include "host/run.h"

#include "host/audio.h"

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data/issue_data.h"
#include "data/locate.h"
#include "host/script.h"
#include "host/window.h"
#include "base/files.h"
#include "pc/loader.h"
#include "display/screen.h"
#include "startup/lifetime.h"
#include "startup/main_line.h"
#include "startup/state.h"

namespace {

constexpr const char* kProgramName = "QP#67.EXE";

// The program file as DOS finds it: its name in any case.
std::string find_program(const std::string& folder) { return path_in_folder(folder, kProgramName); }

bool read_at(int fd, uint64_t offset, uint8_t* dst, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = pread(fd, dst + done, n - done, static_cast<off_t>(offset + done));
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

namespace {

struct FileProbe {
    int fd;
    uint64_t image_end;
};

bool file_probe_read(void* context, uint64_t offset, uint8_t* dst, unsigned n) {
    const auto& p = *static_cast<const FileProbe*>(context);
    return read_at(p.fd, p.image_end + offset, dst, n);
}

}  // namespace

bool load_magazine(const std::string& folder, std::vector<uint8_t>& image, std::string& error, unsigned* missing) {
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = "the magazine folder " + folder + " does not exist";
        return false;
    }
    const std::string path = find_program(folder);
    if (stat(path.c_str(), &st) != 0) {
        error = std::string("no magazine in ") + folder + ": " + kProgramName + " " +
                (errno == ENOENT ? "is missing" : std::string("cannot be read: ") + std::strerror(errno));
        return false;
    }
    return load_program_file(path, image, error, missing);
}

int open_program_file(const std::string& path, std::string& error) {
    // A link is followed (an installed issue may be one); a FIFO, a device or a folder is
    // refused before it is opened, so that nothing waits on one.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
        return -1;
    }
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = path + " cannot be read: " + std::strerror(errno);
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
        close(fd);
        return -1;
    }
    return fd;
}

bool load_program_file(const std::string& path, std::vector<uint8_t>& image, std::string& error, unsigned* missing) {
    struct stat st;
    int fd = open_program_file(path, error);
    if (fd < 0) return false;
    bool ok = false;
    uint8_t header[64] = {};
    MzInfo mz{};
    if (fstat(fd, &st) != 0) {
        error = path + " cannot be read";
    } else if (!read_at(fd, 0, header, std::min<size_t>(sizeof header, static_cast<size_t>(st.st_size)))) {
        error = path + " cannot be read";
    } else if (const char* why = mz_parse(header, std::min<size_t>(sizeof header, static_cast<size_t>(st.st_size)),
                                          static_cast<uint64_t>(st.st_size), &mz)) {
        error = path + ": " + why;
    } else if (mz.load_image_size > layout::kMaxLoadImage) {
        error = path + ": its load image is too large for the machine's memory";
    } else {
        image.resize(mz.load_image_size);
        IssueData data;
        const uint64_t image_end = mz.header_size + uint64_t{mz.load_image_size};
        FileProbe file{fd, image_end};
        ArchiveProbe probe{static_cast<uint64_t>(st.st_size) - image_end, file_probe_read, &file};
        unsigned lacking = 0;
        if (!read_at(fd, mz.header_size, image.data(), image.size())) {
            error = path + " cannot be read";
        } else if (const char* why = issue_data_find(image.data(), image.size(), probe, &data, &lacking)) {
            error = path + " is not a magazine program file: " + why;
        } else {
            int64_t back = archive_back_offset(data);
            uint64_t behind = static_cast<uint64_t>(st.st_size) - mz.header_size - mz.load_image_size;
            if (back > 0 || static_cast<uint64_t>(-back) > behind) {
                error = path + ": its archive does not fit behind the load image";
            } else {
                ok = true;
                if (missing) *missing = lacking;
            }
        }
    }
    close(fd);
    return ok;
}

namespace {

bool is_folder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The sample issue installed beside this program: <prefix>/share/qp67 for <prefix>/bin/qp67.
std::string installed_sample() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    self[n] = 0;
    const std::string share = folder_of(folder_of(self)) + "/share/qp67";
    return is_folder(share) ? share : "";
}

// The magazine's folder and program file from PATH: a folder, or the program file itself.
// Without PATH, ./QP#67.EXE, else the installed sample issue.
bool find_magazine(const std::string& given, std::string& folder, std::string& program, std::string& error) {
    std::string path = given;
    if (path.empty()) {
        struct stat st;
        if (stat(find_program(".").c_str(), &st) == 0) {
            path = ".";
        } else {
            path = installed_sample();
            if (path.empty()) {
                error = std::string("no magazine here: there is no ") + kProgramName +
                        " in this folder and no sample issue is installed. Give the magazine's folder or "
                        "program file (qp67 PATH), or build and run the sample issue with scripts/run.sh";
                return false;
            }
        }
    }
    if (is_folder(path)) {
        folder = path;
        program = find_program(path);
        return true;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        error = path + ": " + std::strerror(errno) + " (give the magazine's folder or its " + kProgramName + ")";
        return false;
    }
    folder = folder_of(path);
    program = path;
    return true;
}

// A folder the reader may write into: writable by this process and, as DOS saw it, not
// write-protected (its owner's write bit set).
bool writable_folder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) &&
           access(path.c_str(), W_OK | X_OK) == 0;
}

bool make_folders(const std::string& path, std::string& error) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make the folder " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!is_folder(path)) {
        error = path + " is not a folder";
        return false;
    }
    return true;
}

// Where the reader's own files go (its configuration, the module files, saved articles and
// pictures) and are read from: --save-dir, else the magazine folder when it can be written,
// else a folder of this user's: $XDG_DATA_HOME/qp67/<issue>, by default under ~/.local/share.
bool choose_save_folder(const HostOptions& options, const std::string& magazine, std::string& folder,
                        std::string& error) {
    if (!options.save_dir.empty()) {
        folder = options.save_dir;
        if (!is_folder(folder)) return make_folders(folder, error);
        return true;
    }
    if (writable_folder(magazine)) {
        folder = magazine;
        return true;
    }
    std::string base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.local/share";
    } else {
        error = "the magazine folder " + magazine + " cannot be written and there is no home folder: give --save-dir DIR";
        return false;
    }
    folder = base + "/qp67/" + std::string(kProgramName).substr(0, std::strlen(kProgramName) - 4);
    if (!make_folders(folder, error)) return false;
    std::fprintf(stderr, "qp67: the magazine folder %s cannot be written; the reader's files go in %s\n",
                 magazine.c_str(), folder.c_str());
    return true;
}

// The card that answers each row of the program's chipset table.
constexpr SvgaChip kCardOfChipsetRow[] = {
    SvgaChip::Paradise, SvgaChip::Vesa,    SvgaChip::Trident,   SvgaChip::Et4000,  SvgaChip::Video7,
    SvgaChip::Ati,      SvgaChip::AheadA,  SvgaChip::AheadB,    SvgaChip::Et4000,  SvgaChip::Et4000,
    SvgaChip::Ncr,      SvgaChip::Et3000,  SvgaChip::Everex,    SvgaChip::Oak,     SvgaChip::ChipsTech,
    SvgaChip::Realtek,  SvgaChip::S3,      SvgaChip::Cirrus,    SvgaChip::Mx68010, SvgaChip::Primus,
    SvgaChip::Avance,   SvgaChip::Compaq,  SvgaChip::Mx86010,
};
static_assert(std::size(kCardOfChipsetRow) == kChipsets);

SvgaChip chosen_chip(void*) {
    return chipset_index < kChipsets ? kCardOfChipsetRow[chipset_index] : pc_options().svga;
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

bool g_told_first_run = false;

void window_waited_hook(void*, bool for_input) {
    // The first run's questions are in Hungarian: say once, in English, what they ask.
    if (for_input && reader_asking_first_run() && !g_told_first_run) {
        g_told_first_run = true;
        std::fprintf(stderr, "qp67: %s\n", first_run_hint());
    }
    audio_pump();
    window_waited(g_has_script ? &g_script : nullptr, for_input);
}

}  // namespace

const char* first_run_hint() {
    return "first run, in Hungarian: \"Akarsz zenét? (I/N)\" asks whether you want music (I yes, N no); "
           "the list that follows is the video card's chipset: press 1 (VESA BIOS) or any other key of the "
           "list (see the README)";
}

bool reader_asking_first_run() { return current_screen == kScreenSetup; }

std::string magazine_title() { return "Quillorpost #67"; }

int run_reader(const HostOptions& given) {
    HostOptions options = given;
    std::vector<uint8_t> image;
    std::string error, magazine, program;
    unsigned missing = 0;
    bool ok = find_magazine(options.path, magazine, program, error);
    if (ok) {
        const bool given_file = !options.path.empty() && !is_folder(options.path);
        ok = given_file ? load_program_file(program, image, error, &missing)
                        : load_magazine(magazine, image, error, &missing);
    }
    if (!ok || !choose_save_folder(options, magazine, options.machine.folder, error)) {
        std::fprintf(stderr, "qp67: %s\n", error.c_str());
        return 2;
    }
    // Never a silent guess: say which pieces the file lacks and are lent by the sample issue.
    for (unsigned i = 0; i < kMissingPieceCount; ++i) {
        if (missing & (1u << i))
            std::fprintf(stderr, "qp67: no %s found in the program file; using the sample issue's own\n",
                         missing_piece_name(i));
    }
    options.machine.program_path = program;
    options.machine.program_name = kProgramName;
    // The module switch writes the module files and ends: no window, no sound device.
    const bool modules_only = options.tail.size() == 2 && options.tail[1] == 'M';
    if (modules_only) options.headless = true, options.mute = true;
    g_script = ScriptRunner{};
    g_told_first_run = false;
    g_has_script = !options.script.empty();
    if (g_has_script) {
        std::vector<uint8_t> text;
        if (!read_whole_file(options.script, text, error, 16u << 20)) {
            std::fprintf(stderr, "qp67: %s\n", error.c_str());
            return 2;
        }
        if (!parse_script(std::string(text.begin(), text.end()), g_script.commands, error)) {
            std::fprintf(stderr, "qp67: %s:%s\n", options.script.c_str(), error.c_str());
            return 2;
        }
    }
    if (!options.headless && !window_open(WindowOptions{options.scale, options.fullscreen}, error)) {
        std::fprintf(stderr, "qp67: %s\n", error.c_str());
        return 2;
    }
    HostInterface host{options.headless ? headless_waited : window_waited_hook, nullptr, chosen_chip};
    std::vector<std::string> environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\"};
    for (const char* name : {"BLASTER", "ULTRASND"}) {
        if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    }
    for (const auto& var : options.environment) environment.push_back(var);

    pc_init(options.machine);
    program_reset();
    pc_set_host(&host);
    int code = 0;
    if (!audio_open(options.audio_out, !options.headless && !options.mute, "qp67", error)) {
        std::fprintf(stderr, "qp67: %s\n", error.c_str());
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
    }
    audio_pump();
    audio_close();
    pc_shutdown();
    if (!options.headless) window_close();
    return code;
}
