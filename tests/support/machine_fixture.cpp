/*
 * Brings up an emulated machine for tests and makes small image files for them.
 * start_machine_with_issue packs an issue, reads it back as a program image, starts the machine
 * and loads the image, and then sets up the data areas and tables that depend on it.
 * start_player_machine hands its work to player_machine_start. The machine and the program's state
 * are global, so starting one replaces the last.
 */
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
#include "tools/qpmake/image_files.h"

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
    // The data areas begin at the first whole paragraph after the image, rounded up: an image of
    // 33 bytes takes (33 + 15) / 16 = 3 paragraphs of 16 bytes.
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
    // The builder's own encoder: the reader's decoder is checked against files of other makers
    // in pcx_corpus_test, so the tests need no second one.
    std::vector<uint8_t> full = palette;
    full.resize(768, 0);
    return pcx_file(width, height, pixels, full.data());
}

// Numbers in the header are stored low byte first: a width of 320, 0x140, becomes 0x40, 0x01. The
// pixels start at byte 800, after 32 bytes of header and 768 of palette, and their count is not
// checked against width and height.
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
    // Palette components stay within 0 to 63, the range of the VGA's 6-bit colour registers.
    for (unsigned i = 0; i < 768; ++i) c[32 + i] = static_cast<uint8_t>(i % 64);
    c.insert(c.end(), pixels.begin(), pixels.end());
    return c;
}
