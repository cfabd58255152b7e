#include "tests/fuzz/targets.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "archive/explode.h"
#include "archive/extract.h"
#include "archive/tables.h"
#include "data/issue_data.h"
#include "data/locate.h"
#include "data/program_file.h"
#include "display/draw.h"
#include "display/screen.h"
#include "play/player_machine.h"
#include "host/options.h"
#include "host/run.h"
#include "host/script.h"
#include "music/card.h"
#include "music/gus_out.h"
#include "music/card_detect.h"
#include "music/player.h"
#include "music/s3m.h"
#include "music/sb_mix.h"
#include "music/sequencer.h"
#include "pc/loader.h"
#include "pc/machine.h"
#include "pictures/cel.h"
#include "pictures/intro.h"
#include "pictures/pcx.h"
#include "reader/article.h"
#include "startup/lifetime.h"
#include "startup/main_line.h"
#include "startup/memory.h"
#include "startup/state.h"
#include "tools/qpmake/text_sources.h"

namespace {

// A new machine with `card` and the program as a fresh load leaves it.
void new_machine(SoundCard card = SoundCard::None) {
    pc_shutdown();
    MachineOptions o;
    o.console_to_stdout = false;
    o.folder = "/nonexistent-qp67-fuzz";
    o.card = card;
    pc_init(o);
    program_reset();
}

// A machine with the program's data areas and an empty issue, for the sinks and the renderer.
void fresh_machine() {
    new_machine();
    data_areas_reset(0x1000);
    program_areas_init();
    chipset_index = 1;
    mode_number = 0x4F02;
    set_graphics_mode();
}

// The program as loaded, the module in its image and the song started in `mode`; the card is
// set before the module loads, as detection sets it before loading.
void fresh_song(const uint8_t* data, size_t size, uint8_t mode, uint8_t card_type = kCardNone, uint16_t port = 0) {
    program_reset();
    card.type = card_type;
    card.gus_port = port;
    song.output_mode = mode;
    load_module_bytes(data, size);
    start_song();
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
    ProgramBytes f;
    if (program_bytes_open(data, size, &f)) return 0;
    const IssueData& d = f.data;
    // Every table read of what was found, by the directory or by content, stays inside the image.
    unsigned sum = 0;
    for (unsigned i = 0; i < 487; ++i) sum += item_kind(d, i) + item_offset(d, i);
    for (unsigned i = 0; i < d.cel_count; ++i) sum += cel_entry(d, i)[0];
    for (uint32_t i = 0; i < d.menu_size; ++i) sum += d.menu[i];
    // The archive it names lies inside the file.
    if (f.image_end + f.archive.start + f.archive.size > size) __builtin_trap();
    return static_cast<int>(sum & 0);
}

int fuzz_s3m(const uint8_t* data, size_t size) {
    // First the sequencer alone for about a minute of song, then one output for about ten
    // seconds, chosen by the last byte: the Sound Blaster mixer, or the Gravis UltraSound
    // (samples uploaded, voices updated, the GF1 synthesiser running).
    const uint8_t mode = size % 2 ? 0 : 2;
    fresh_song(data, size, mode);
    if (!module_present) return 0;
    song_first_step();
    for (unsigned i = 0; i < 3000; ++i) tick_boundary();
    prepare_gus_samples(nullptr);

    const bool gus = size && (data[size - 1] & 1);
    if (!gus) {
        fresh_song(data, size, mode);  // the samples unsigned again
        build_volume_tables();
        build_output_table();
        uint8_t block[1024];
        for (unsigned i = 0; i < 200; ++i) render_block(block);
        return 0;
    }
    new_machine(SoundCard::Gus);
    gus_initialise_card(0x240);
    pc_sound_capture(false);
    fresh_song(data, size, 2, kCardGus, 0x240);  // uploads the samples
    for (unsigned i = 0; i < 500; ++i) {
        gus_render_step();
        pc_advance(2000);
    }
    for (unsigned v = 0; v < kVoices; ++v) gus_stop_voice(v);
    return 0;
}

int fuzz_config(const uint8_t* data, size_t size) {
    // The configuration file's five bytes as the reader takes them, then a picture drawn over
    // the screen they choose: every bank switch of every chipset, known or not.
    fresh_machine();
    uint8_t bytes[5] = {};
    if (size) std::memcpy(bytes, data, std::min<size_t>(size, 5));
    chipset_index = bytes[0];
    music_enabled = bytes[1] != 0;
    mode_number = static_cast<uint16_t>(bytes[2] | (bytes[3] << 8));
    hidden_page_byte = bytes[4];
    set_graphics_mode();
    std::memset(&pcx, 0, sizeof pcx);
    pcx.limit = 640 * 480;
    if (size > 5) feed(pcx_screen_sink, data + 5, size - 5);
    return 0;
}

int fuzz_environment(const uint8_t* data, size_t size) {
    // The environment block from the input (entries split at zero bytes), searched and parsed
    // for BLASTER and ULTRASND as the player does, and the Gravis UltraSound detection on the
    // port they give.
    std::vector<std::string> entries(1);
    for (size_t i = 0; i < size && entries.size() < 64; ++i) {
        if (data[i] == 0) entries.emplace_back();
        else entries.back().push_back(static_cast<char>(data[i]));
    }
    MachineOptions o;
    o.console_to_stdout = false;
    o.folder = "/nonexistent-qp67-fuzz";
    o.card = size % 2 ? SoundCard::Gus : SoundCard::None;
    if (!player_machine_start(o, entries)) return 0;
    char value[128];
    EnvSlots slots;
    if (environment_value("BLASTER", 7, value, sizeof value)) parse_blaster(value, slots);
    if (environment_value("ULTRASND", 7, value, sizeof value)) parse_ultrasnd(value, slots);
    detect_gus();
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

namespace {

void write_file(const std::string& path, const void* data, size_t size) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

// The reader's folder: made once, emptied of what a run left before the next.
const std::string& reader_folder() {
    static const std::string folder = [] {
        char name[] = "/tmp/qp67-fuzz-reader-XXXXXX";
        const char* made = mkdtemp(name);
        return std::string(made ? made : "/tmp");
    }();
    return folder;
}

void empty_folder(const std::string& folder) {
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' || std::strlen(e->d_name) > 2) unlink((folder + "/" + e->d_name).c_str());
        closedir(d);
    }
}

}  // namespace

int fuzz_reader(const uint8_t* data, size_t size) {
    // The whole reader, in this process, on the input as its program file: the start-up with a
    // stored configuration (the VESA card, no music), the title pictures, the menu, an article
    // turned a page, a picture, the music menu's message and the cover screen, by a short script.
    const std::string& folder = reader_folder();
    empty_folder(folder);
    write_file(folder + "/QP#67.EXE", data, size);
    const uint8_t config[5] = {1, 0, 0x02, 0x4F, 0};
    write_file(folder + "/QP#67.CFG", config, sizeof config);
    static const char kScript[] =
        "wait 5\nkey Enter\nwait 40\nkey Enter\nwait 40\nkey Enter\nwait 5\nkey Right\nwait 5\nkey Esc\nwait 5\n"
        "key Down\nwait 2\nkey Enter\nwait 20\nkey Esc\nwait 40\nclick left 290 440\nwait 5\nkey Enter\nwait 30\n"
        "key Esc\nwait 5\nkey F10\nwait 2\nkey Esc\nwait 5\nkey Esc\n";
    write_file(folder + "/s.txt", kScript, sizeof kScript - 1);
    HostOptions options;
    options.path = folder;
    options.headless = true;
    options.mute = true;
    options.script = folder + "/s.txt";
    options.machine.console_to_stdout = false;
    run_reader(options);
    return 0;
}

const FuzzTarget kFuzzTargets[] = {
    {"explode", fuzz_explode}, {"pictures", fuzz_pictures}, {"text", fuzz_text},       {"program_file", fuzz_program_file},
    {"s3m", fuzz_s3m},         {"script", fuzz_script},     {"sources", fuzz_sources}, {"config", fuzz_config},
    {"environment", fuzz_environment}, {"reader", fuzz_reader},
};
const unsigned kFuzzTargetCount = sizeof kFuzzTargets / sizeof kFuzzTargets[0];
