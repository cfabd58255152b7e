/*
 * Plays a generated module without a sound card and writes chosen state after each tick as text.
 * The expected table is parsed first, because its labels decide what is printed and how many rows
 * are played. The module is then built, loaded and started, and a Snapshot taken after each
 * boundary is filed under its row. The player's state is global, so every case begins with
 * program_reset and cases run one at a time.
 */
#include "tests/support/tick_table.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "music/s3m.h"
#include "music/sb_mix.h"
#include "music/sequencer.h"
#include "startup/lifetime.h"

namespace {

struct Line {
    std::string label, field;
    unsigned voice = 0, row = 0;  // the row is the field's k-th line
};

// Keeps the labels and drops the values. The second "vol:2" in a table gives field "vol", voice 2,
// row 1.
std::vector<Line> lines_of(const char* expected) {
    std::vector<Line> lines;
    std::map<std::string, unsigned> seen;
    std::istringstream in(expected);
    std::string text;
    while (std::getline(in, text)) {
        if (text.empty()) continue;
        Line l;
        l.label = text.substr(0, text.find(' '));
        l.field = l.label.substr(0, l.label.find(':'));
        if (l.label.find(':') != std::string::npos) l.voice = std::stoul(l.label.substr(l.label.find(':') + 1));
        l.row = seen[l.label]++;
        lines.push_back(l);
    }
    return lines;
}

// The order and row of the row read last (the song's own row may hold a jump's marker by then).
int read_order = -1;
unsigned read_row = 0;
void row_read(int order, unsigned, unsigned row) {
    read_order = order;
    read_row = row;
}

// A full copy, because play goes tick by tick while the text is put together later, label by
// label.
struct Snapshot {
    int order;
    unsigned row;
    Song song;
    Voice voices[kVoices];
    uint8_t out;
};

long value_of(const Snapshot& s, const Line& l) {
    const Voice& v = s.voices[l.voice % kVoices];
    if (l.field == "period") return v.period;
    if (l.field == "freq") return v.frequency;
    if (l.field == "vol") return v.volume;
    if (l.field == "base") return v.base_volume;
    if (l.field == "pan") return v.pan;
    if (l.field == "pos") return v.position;
    if (l.field == "c2spd") return v.c2spd;
    if (l.field == "speed") return s.song.speed;
    if (l.field == "tempo") return s.song.tempo;
    if (l.field == "spt") return s.song.samples_per_tick;
    if (l.field == "order") return s.order;
    if (l.field == "row") return s.row;
    if (l.field == "gvol") return s.song.global_volume;
    if (l.field == "out") return s.out;
    ADD_FAILURE() << "no field " << l.field;
    return 0;
}

}  // namespace

std::string tick_trace(const TickCase& c) {
    const std::vector<Line> lines = lines_of(c.expected);
    unsigned rows = 0;
    // The label with the most lines sets how many rows are played.
    for (const Line& l : lines) rows = std::max(rows, l.row + 1);

    S3mLayout layout;
    layout.speed = c.speed;
    layout.orders = c.orders;
    layout.patterns.assign(c.patterns, {});
    layout.patterns[0] = c.cells;
    layout.instruments = c.instruments;
    const std::vector<uint8_t> module = build_s3m(layout);
    program_reset();
    if (!load_module_bytes(module.data(), module.size())) return "the module does not load\n";
    song.output_mode = c.mode;
    start_song();
    build_volume_tables();
    build_output_table();
    on_row_read = row_read;
    song_first_step();

    // The ticks of each row played, up to the first tick of the row after the last one asked for.
    std::vector<std::vector<Snapshot>> played;
    // The limit ends a song that never reaches the rows asked for; their lines then say "(not
    // played)".
    for (unsigned boundary = 0; boundary < 4096; ++boundary) {
        // Taken before the call, while the counter still tells that this boundary will read a row.
        const bool new_row = song.tick_counter == 1;
        tick_boundary();
        if (new_row) {
            // With two rows asked for, the third new row stops the loop after its boundary has run
            // but before any snapshot of it.
            if (played.size() == rows) break;
            played.emplace_back();
        }
        Snapshot s;
        s.order = read_order;
        s.row = read_row;
        s.song = song;
        for (unsigned i = 0; i < kVoices; ++i) s.voices[i] = voices[i];
        s.out = output_table[768];
        // Needs the first boundary to begin a row, or there would be no entry to add to.
        played.back().push_back(s);
        // Moving after the snapshot makes the step show at the next tick. A position of -1 marks a
        // silent voice, which stays put.
        for (unsigned i = 0; i < song.voice_count; ++i)
            if (voices[i].position != -1) voices[i].position += c.playing;
    }

    std::string text;
    for (const Line& l : lines) {
        text += l.label;
        if (l.row >= played.size()) text += " (not played)";
        else
            for (const Snapshot& s : played[l.row]) text += " " + std::to_string(value_of(s, l));
        text += "\n";
    }
    return text;
}

void check_tick_cases(const std::vector<TickCase>& cases) {
    for (const TickCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tick_trace(c), c.expected) << c.what;
    }
}
