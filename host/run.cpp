#include "host/run.h"

#include "host/audio.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data/issue_data.h"
#include "data/locate.h"
#include "host/script.h"
#include "host/window.h"
#include "base/files.h"
#include "pc/loader.h"
#include "startup/lifetime.h"
#include "startup/main_line.h"

namespace {

constexpr const char* kProgramName = "QP#67.EXE";

// The program file as DOS finds it: its name in any case.
std::string find_program(const std::string& folder) {
    std::string exact = folder + "/" + kProgramName;
    if (access(exact.c_str(), F_OK) == 0) return exact;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            if (strcasecmp(e->d_name, kProgramName) == 0) {
                std::string found = folder + "/" + e->d_name;
                closedir(d);
                return found;
            }
        }
        closedir(d);
    }
    return exact;
}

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
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::string("no magazine in ") + folder + ": " + kProgramName + " " +
                (errno == ENOENT ? "is missing" : std::string("cannot be read: ") + std::strerror(errno));
        return false;
    }
    bool ok = false;
    uint8_t header[64] = {};
    MzInfo mz{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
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

void window_waited_hook(void*, bool for_input) {
    audio_pump();
    window_waited(g_has_script ? &g_script : nullptr, for_input);
}

}  // namespace

int run_reader(const HostOptions& options) {
    std::vector<uint8_t> image;
    std::string error;
    unsigned missing = 0;
    if (!load_magazine(options.machine.folder, image, error, &missing)) {
        std::fprintf(stderr, "qp67: %s\n", error.c_str());
        return 2;
    }
    // Never a silent guess: say which pieces the file lacks and are lent by the sample issue.
    for (unsigned i = 0; i < kMissingPieceCount; ++i) {
        if (missing & (1u << i))
            std::fprintf(stderr, "qp67: no %s found in the program file; using the sample issue's own\n",
                         missing_piece_name(i));
    }
    g_script = ScriptRunner{};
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
    HostInterface host{options.headless ? headless_waited : window_waited_hook, nullptr};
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
