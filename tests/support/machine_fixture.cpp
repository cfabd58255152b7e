#include "tests/support/machine_fixture.h"

#include "archive/tables.h"
#include "archive/xms_store.h"
#include "play/player_machine.h"
#include "host/magazine.h"
#include "music/card.h"
#include "music/player.h"
#include "music/sequencer.h"
#include "pc/loader.h"
#include "startup/lifetime.h"
#include "startup/main_line.h"
#include "startup/memory.h"

void start_machine(const MachineOptions& options) {
    pc_shutdown();
    pc_init(options);
    program_reset();
}

bool start_machine_with_issue(const TempDir& dir, const IssueSources& sources, MachineOptions options,
                              std::string& error) {
    std::vector<uint8_t> program;
    Diagnostics d;
    if (!pack_issue(sources, program, d)) return error = format_diagnostics(d), false;
    write_bytes(dir.file("QP#67.EXE"), program);
    std::vector<uint8_t> image;
    if (!load_magazine(dir.path, image, error)) return false;
    options.folder = dir.path;
    options.console_to_stdout = false;
    start_machine(options);
    const auto size = static_cast<uint32_t>(image.size());
    if (!pc_load_program(image.data(), size, "", {})) return error = "load failed", false;
    data_areas_reset(static_cast<uint16_t>(kLoadSegment + (size + 15) / 16));
    if (!issue_tables_open(kLoadSegment, size)) return error = "tables", false;
    if (!program_areas_init()) return error = "data areas", false;
    if (options.xms_present && !xms_detect()) return error = "no XMS driver", false;
    return true;
}

bool start_player_machine(MachineOptions options, const std::vector<std::string>& environment) {
    options.console_to_stdout = false;
    return player_machine_start(options, environment);
}

std::vector<uint8_t> make_pcx(unsigned width, unsigned height, const std::vector<uint8_t>& pixels,
                              const std::vector<uint8_t>& palette) {
    std::vector<uint8_t> f(128, 0);
    f[0] = 0x0A;
    f[1] = 5;
    f[2] = 1;
    f[3] = 8;
    f[8] = static_cast<uint8_t>(width - 1);
    f[9] = static_cast<uint8_t>((width - 1) >> 8);
    f[10] = static_cast<uint8_t>(height - 1);
    f[11] = static_cast<uint8_t>((height - 1) >> 8);
    f[12] = static_cast<uint8_t>(width);
    f[13] = static_cast<uint8_t>(width >> 8);
    f[14] = static_cast<uint8_t>(height);
    f[15] = static_cast<uint8_t>(height >> 8);
    f[65] = 1;
    f[66] = static_cast<uint8_t>(width);
    f[67] = static_cast<uint8_t>(width >> 8);
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t* row = pixels.data() + size_t{y} * width;
        for (unsigned x = 0; x < width;) {
            unsigned run = 1;
            while (x + run < width && run < 63 && row[x + run] == row[x]) ++run;
            if (run > 1 || row[x] >= 0xC0) f.push_back(static_cast<uint8_t>(0xC0 | run));
            f.push_back(row[x]);
            x += run;
        }
    }
    f.push_back(0x0C);
    f.insert(f.end(), palette.begin(), palette.end());
    return f;
}

std::vector<uint8_t> make_cel(unsigned width, unsigned height, const std::vector<uint8_t>& pixels, unsigned x,
                              unsigned y) {
    std::vector<uint8_t> c(800, 0);
    c[0] = 0x19;
    c[1] = 0x91;
    c[2] = static_cast<uint8_t>(width);
    c[3] = static_cast<uint8_t>(width >> 8);
    c[4] = static_cast<uint8_t>(height);
    c[5] = static_cast<uint8_t>(height >> 8);
    c[6] = static_cast<uint8_t>(x);
    c[7] = static_cast<uint8_t>(x >> 8);
    c[8] = static_cast<uint8_t>(y);
    c[9] = static_cast<uint8_t>(y >> 8);
    c[10] = 8;
    for (unsigned i = 0; i < 768; ++i) c[32 + i] = static_cast<uint8_t>(i % 64);
    c.insert(c.end(), pixels.begin(), pixels.end());
    return c;
}
