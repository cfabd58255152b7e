#include "tests/fuzz/targets.h"

#include <cstring>
#include <string>
#include <vector>

#include "archive/explode.h"
#include "archive/extract.h"
#include "archive/tables.h"
#include "data/issue_data.h"
#include "display/draw.h"
#include "display/screen.h"
#include "host/script.h"
#include "music/card.h"
#include "music/gus_out.h"
#include "music/s3m.h"
#include "music/sb_mix.h"
#include "music/sequencer.h"
#include "pc/machine.h"
#include "pictures/cel.h"
#include "pictures/intro.h"
#include "pictures/pcx.h"
#include "reader/article.h"
#include "startup/main_line.h"
#include "startup/memory.h"
#include "startup/state.h"
#include "tools/qpmake/text_sources.h"

namespace {

bool gus_machine_ready = false;  // the machine is the one the S3M target made, with its card

// A machine with the program's data areas and an empty issue, for the sinks and the renderer.
void fresh_machine() {
    gus_machine_ready = false;
    pc_shutdown();
    MachineOptions o;
    o.console_to_stdout = false;
    o.folder = "/nonexistent-qp67-fuzz";
    pc_init(o);
    data_areas_reset(0x1000);
    issue = IssueData{};
    program_areas_init();
    chipset_index = 1;
    mode_number = 0x4F02;
    vesa_bank_step = 0;
    vesa_current_bank = 0;
    decoder_current_bank = 0;
    set_graphics_mode();
}

// Feeds `data` to a sink in blocks cut where the data's first byte says.
void feed(ExplodeWrite sink, const uint8_t* data, size_t size) {
    const size_t cut = size ? 1 + data[0] * 17 : 1;
    for (size_t at = 0; at < size; at += cut) sink(data + at, static_cast<uint16_t>(std::min(cut, size - at)), nullptr);
}

}  // namespace

int fuzz_explode(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    size_t used = 0;
    explode_buffer(data, size, out, &used);
    return 0;
}

int fuzz_pictures(const uint8_t* data, size_t size) {
    fresh_machine();
    std::memset(&pcx, 0, sizeof pcx);
    pcx.limit = 640 * 480;
    feed(pcx_screen_sink, data, size);
    set_graphics_mode();
    cel_sink_begin(size ? data[0] * 3u : 0, size > 1 ? data[1] * 2u : 0);
    feed(cel_screen_sink, data, size);
    feed(plane_sink, data, size);
    return 0;
}

int fuzz_text(const uint8_t* data, size_t size) {
    fresh_machine();
    const size_t n = std::min<size_t>(size, kArticleBufferSize - 1);
    if (n) std::memcpy(article_buffer, data, n);
    article_buffer[n] = 0;
    split_article_pages();
    for (unsigned page = 0; page <= article_last_page; ++page) draw_text_block(article_buffer + page_table[page], 10, 100);
    return 0;
}

int fuzz_program_file(const uint8_t* data, size_t size) {
    MzInfo mz{};
    if (mz_parse(data, size, size, &mz)) return 0;
    IssueData d;
    if (issue_data_open(data + mz.header_size, mz.load_image_size, &d)) return 0;
    // Every table read of a valid directory stays inside the image.
    unsigned sum = 0;
    for (unsigned i = 0; i < 487; ++i) sum += item_kind(d, i) + item_offset(d, i);
    for (unsigned i = 0; i < d.cel_count; ++i) sum += cel_entry(d, i)[0];
    for (uint32_t i = 0; i < d.menu_size; ++i) sum += d.menu[i];
    return static_cast<int>(sum & 0);
}

int fuzz_s3m(const uint8_t* data, size_t size) {
    // The last byte picks the output: the sequencer alone, the Sound Blaster mixer, or the
    // Gravis UltraSound (samples uploaded, voices updated, the GF1 synthesiser running).
    const unsigned output = size ? data[size - 1] % 3 : 0;
    if (output == 2 && !gus_machine_ready) {
        pc_shutdown();
        MachineOptions o;
        o.console_to_stdout = false;
        o.folder = "/nonexistent-qp67-fuzz";
        o.card = SoundCard::Gus;
        pc_init(o);
        gus_machine_ready = true;
    }
    card = PlayerCard{};
    if (output == 2) {
        card.type = kCardGus;
        card.gus_port = 0x240;
        gus_initialise_card(card.gus_port);
        pc_sound_capture(false);
    }
    if (!load_module_bytes(data, size)) return 0;
    song.output_mode = output == 2 || size % 2 == 0 ? 2 : 0;
    song.mixing_rate = 22050;
    song.pattern_delay = 0;
    song.loop_counter = -2;
    on_row_read = nullptr;
    start_song();
    switch (output) {
        case 0:
            song_first_step();
            for (unsigned i = 0; i < 3000; ++i) tick_boundary();  // about a minute at the usual tempo
            prepare_gus_samples(nullptr);
            break;
        case 1: {
            static bool tables = false;
            if (!tables) build_volume_tables(), tables = true;
            build_output_table();
            uint8_t block[1024];
            for (unsigned i = 0; i < 200; ++i) render_block(block);  // about ten seconds
            break;
        }
        default:
            for (unsigned i = 0; i < 500; ++i) {  // about ten seconds of ticks
                gus_render_step();
                pc_advance(2000);
            }
            for (unsigned v = 0; v < kVoices; ++v) gus_stop_voice(v);
            break;
    }
    card = PlayerCard{};
    return 0;
}

int fuzz_script(const uint8_t* data, size_t size) {
    std::vector<ScriptCommand> commands;
    std::string error;
    parse_script(std::string(reinterpret_cast<const char*>(data), size), commands, error);
    return 0;
}

int fuzz_sources(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> out;
    std::string error;
    convert_menu_text("f", text, out, error);
    convert_article_text("f", text, out, error);
    convert_cover_text("f", text, out, error);
    return 0;
}

const FuzzTarget kFuzzTargets[] = {
    {"explode", fuzz_explode}, {"pictures", fuzz_pictures}, {"text", fuzz_text},       {"program_file", fuzz_program_file},
    {"s3m", fuzz_s3m},         {"script", fuzz_script},     {"sources", fuzz_sources},
};
const unsigned kFuzzTargetCount = sizeof kFuzzTargets / sizeof kFuzzTargets[0];
