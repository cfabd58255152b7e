// The sample issue's command reference against the player: each page's example is read from the
// article itself, played on the sequencer, and the effect the page describes is checked tick by
// tick. A page that promises what the player does not do fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "music/s3m.h"
#include "music/sequencer.h"
#include "startup/lifetime.h"
#include "tests/support/s3m_builder.h"

namespace {

// One example row of a page: "    C-4 01 64 D04   what it does".
struct ExampleRow {
    std::string cell;   // "C-4 01 64 D04"
    S3mCell s3m;
};

// The example rows of the page of `letter`, from the article's source.
std::vector<ExampleRow> page_example(char letter) {
    std::ifstream in(QP_SOURCE_DIR "/issue/articles/commands.txt");
    std::string line;
    bool on_page = false, in_example = false;
    std::vector<ExampleRow> rows;
    const std::regex row_re(R"(^    (\S{3}) (\S\S) (\S\S) (\S{3})   .*)");
    while (std::getline(in, line)) {
        if (line.rfind("{acc}", 0) == 0) {
            if (on_page) break;
            on_page = line.size() > 6 && line[5] == letter && line[6] == ' ';
            in_example = false;
            continue;
        }
        if (!on_page) continue;
        if (line == "  Example:") {
            in_example = true;
            continue;
        }
        std::smatch m;
        if (!in_example || !std::regex_match(line, m, row_re)) {
            if (in_example && !rows.empty()) break;
            continue;
        }
        ExampleRow r;
        r.cell = m[1].str() + " " + m[2].str() + " " + m[3].str() + " " + m[4].str();
        r.s3m.row = static_cast<unsigned>(rows.size());
        r.s3m.channel = 0;
        const std::string n = m[1], ins = m[2], vol = m[3], c = m[4];
        if (n != "...") {
            static const std::map<std::string, unsigned> names = {{"C-", 0}, {"C#", 1}, {"D-", 2}, {"D#", 3}, {"E-", 4}, {"F-", 5},
                                                                  {"F#", 6}, {"G-", 7}, {"G#", 8}, {"A-", 9}, {"A#", 10}, {"B-", 11}};
            r.s3m.note = note(static_cast<unsigned>(n[2] - '0'), names.at(n.substr(0, 2)));
        }
        if (ins != "..") r.s3m.instrument = static_cast<uint8_t>(std::stoi(ins));
        if (vol != "..") r.s3m.volume = static_cast<uint8_t>(std::stoi(vol));
        if (c != "...") {
            r.s3m.command = cmd(c[0]);
            r.s3m.info = static_cast<uint8_t>(std::stoi(c.substr(1), nullptr, 16));
        }
        rows.push_back(r);
    }
    return rows;
}

// What the voice was after each tick pass of a row (the row's read comes with its last pass's
// boundary, so a pass belongs to the row that was current before it).
struct Pass {
    unsigned row;
    int32_t position;
    uint32_t frequency;
    uint16_t period;
    uint8_t volume, pan;
};

std::vector<Pass> passes;
std::vector<ExampleRow> played;
unsigned current_row = 0;

void note_row(int, unsigned, unsigned row) { current_row = row; }

// Plays the page's example rows on channel 0 (pseudo-stereo when `stereo`) and records every
// tick pass of the rows it spans, and one row after them.
void play(const std::vector<ExampleRow>& example, bool stereo = false) {
    S3mLayout s;
    played = example;
    s.patterns = {{}};
    for (const auto& r : example) s.patterns[0].push_back(r.s3m);
    s.channels = 1;
    program_reset();
    const auto module = build_s3m(s);
    ASSERT_TRUE(load_module_bytes(module.data(), module.size()));
    song.output_mode = stereo ? 2 : 0;
    passes.clear();
    current_row = 0;
    on_row_read = note_row;
    start_song();
    song_first_step();
    tick_boundary();  // reads row 0; each boundary after it runs a pass of the row it finds
    for (unsigned i = 0; i < 6 * (example.size() + 1); ++i) {
        const unsigned row = current_row;
        tick_boundary();
        const Voice& v = voices[0];
        passes.push_back({row, v.position, v.frequency, v.period, v.volume, v.pan});
    }
    on_row_read = nullptr;
}

std::vector<Pass> row_passes(unsigned row) {
    std::vector<Pass> out;
    for (const auto& p : passes)
        if (p.row == row) out.push_back(p);
    return out;
}

uint8_t volume_after(unsigned row) { return row_passes(row).back().volume; }

// How far the frequency swings within a row (a vibrato's depth, heard).
uint32_t frequency_swing(unsigned row) {
    const auto p = row_passes(row);
    const auto [lo, hi] = std::minmax_element(p.begin(), p.end(), [](const Pass& a, const Pass& b) { return a.frequency < b.frequency; });
    return hi->frequency - lo->frequency;
}
uint8_t volume_swing(unsigned row) {
    const auto p = row_passes(row);
    const auto [lo, hi] = std::minmax_element(p.begin(), p.end(), [](const Pass& a, const Pass& b) { return a.volume < b.volume; });
    return static_cast<uint8_t>(hi->volume - lo->volume);
}

std::string cells(const std::vector<ExampleRow>& rows) {
    std::string s;
    for (const auto& r : rows) s += r.cell + "; ";
    return s;
}

// Each page's example, as the page writes it, and what the page says it does.
TEST(ReferencePages, EachExampleDoesWhatItsPageSays) {
    struct Page {
        char letter;
        std::vector<std::string> example;  // the rows the page must show
        void (*check)();
    };
    const Page pages[] = {
        {'D', {"C-4 01 64 D04", "... .. .. D40", "... .. .. DF2"}, [] {
             EXPECT_EQ(volume_after(0), 40) << "down by 4 at each of the six ticks";
             EXPECT_EQ(volume_after(1), 64) << "up by 4 a tick";
             EXPECT_GE(volume_after(2), 61);
             EXPECT_LE(volume_after(2), 63) << "down by about 2 over the row";
         }},
        {'H', {"C-4 01 .. H44", "... .. .. H08", "... .. .. ..."}, [] {
             const uint32_t second = frequency_swing(1);
             const auto after = row_passes(2);
             const uint32_t held = row_passes(1).back().frequency;
             for (const auto& p : after) EXPECT_EQ(p.frequency, held) << "the pitch stays where the last tick left it";
             EXPECT_NE(held, 14317056u / after.back().period) << "not back at the note's own pitch";
             // Against the same rows with H44 again: the same speed, twice the depth.
             auto control = played;
             control[1].s3m.info = 0x44;
             play(control);
             const uint32_t same = frequency_swing(1);
             EXPECT_GT(same, 0u);
             EXPECT_GE(second, same * 3 / 2) << "twice the depth";
             EXPECT_LE(second, same * 5 / 2);
         }},
        {'I', {"C-4 01 .. I21", "... .. .. I00"}, [] {
             std::string pattern;
             for (unsigned row : {0u, 1u})
                 for (const auto& p : row_passes(row)) pattern += p.position < 0 ? '-' : '#';
             EXPECT_EQ(pattern, "##-###-###-#") << "three ticks on, one off (the first time two)";
         }},
        {'K', {"C-4 01 .. H44", "... .. .. K02"}, [] {
             EXPECT_EQ(volume_after(0) - volume_after(1), 12) << "fading by 2 a tick: 12 a row";
             EXPECT_GT(frequency_swing(1), 0u) << "the same vibrato";
         }},
        {'L', {"C-4 01 .. ...", "E-4 .. .. G08", "... .. .. L04"}, [] {
             EXPECT_EQ(volume_after(1) - volume_after(2), 24) << "fading by 4 a tick: 24 a row";
             EXPECT_LT(row_passes(2).back().period, row_passes(1).back().period) << "keeps gliding up";
         }},
        {'R', {"C-4 01 30 R84", "... .. .. R24", "... .. .. R20"}, [] {
             EXPECT_GT(volume_swing(0), 0);
             EXPECT_GT(volume_swing(1), 0) << "the same depth";
             for (const auto& p : row_passes(2)) EXPECT_EQ(p.volume, 30) << "depth 0: the shimmer stops";
         }},
        {'U', {"C-4 01 .. U48"}, [] { EXPECT_GT(frequency_swing(0), 0u) << "a faint vibrato"; }},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(std::string("page ") + page.letter);
        const auto example = page_example(page.letter);
        std::vector<std::string> shown;
        for (const auto& r : example) shown.push_back(r.cell);
        ASSERT_EQ(shown, page.example) << cells(example);
        play(example);
        page.check();
    }
}

// U is H with a depth four times finer, and X places the channel as its page says.
TEST(ReferencePages, FineVibratoAndPan) {
    ExampleRow h{"C-4 01 .. H48", {0, 0, note(4, 0), 1, 0xFF, cmd('H'), 0x48}};
    ExampleRow u = h;
    u.s3m.command = cmd('U');
    play({h});
    const uint32_t coarse = frequency_swing(0);
    play({u});
    const uint32_t fine = frequency_swing(0);
    EXPECT_GE(fine * 4, coarse * 3 / 4);
    EXPECT_LE(fine * 4, coarse * 5 / 4);

    const auto x = page_example('X');
    ASSERT_EQ(x.size(), 2u);
    EXPECT_EQ(x[0].cell, "... .. .. X00");
    EXPECT_EQ(x[1].cell, "... .. .. X40");
    auto with_note = x;
    with_note[0].s3m.note = note(4, 0), with_note[0].s3m.instrument = 1;
    play(with_note, true);
    EXPECT_EQ(row_passes(0).front().pan, 0) << "hard left";
    EXPECT_EQ(row_passes(1).front().pan, 7) << "in the middle";
}

}  // namespace
