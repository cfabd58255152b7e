// The player's core: loading, the sequencer's timing and row reading, and the commands, on
// small modules built in the tests; real modules against libopenmpt's song lengths.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>
#include <sstream>

#include "music/s3m.h"
#include "music/sequencer.h"
#include "startup/lifetime.h"
#include "tests/support/corpus.h"
#include "tests/support/issue_fixture.h"
#include "tests/support/s3m_builder.h"
#include "play/song_end.h"

namespace {

struct RowRead {
    int order;
    unsigned pattern, row, boundary;
};
std::vector<RowRead> rows_seen;
unsigned boundary_count = 0;

void record(int order, unsigned pattern, unsigned row) { rows_seen.push_back({order, pattern, row, boundary_count}); }

// Loads the module and starts it; `mode` 0 is mono, 2 pseudo-stereo.
void start(const std::vector<uint8_t>& module, uint8_t mode = 0) {
    program_reset();
    ASSERT_TRUE(load_module_bytes(module.data(), module.size()));
    song.output_mode = mode;
    rows_seen.clear();
    boundary_count = 0;
    on_row_read = record;
    start_song();
    song_first_step();
}

void ticks(unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        ++boundary_count;
        tick_boundary();
    }
}

S3mLayout one_note(uint8_t command = 0xFF, uint8_t info = 0, uint8_t volume = 0xFF) {
    S3mLayout s;
    s.patterns = {{{0, 0, note(4, 0), 1, volume, command, info}}};
    return s;
}

TEST(Player, ARowLastsSpeedTicks) {
    start(build_s3m(one_note()));
    ticks(1 + 6 * 3);
    ASSERT_GE(rows_seen.size(), 4u);
    for (size_t i = 1; i < rows_seen.size(); ++i) EXPECT_EQ(rows_seen[i].boundary - rows_seen[i - 1].boundary, 6u);
    EXPECT_EQ(rows_seen[0].row, 0u);
    EXPECT_EQ(rows_seen[1].row, 1u);
}

TEST(Player, NotesSetPitchFromThePeriodTable) {
    start(build_s3m(one_note()));
    ticks(1);
    const Voice& v = voices[0];
    EXPECT_EQ(v.period, 1712u * 8363 * 16 / 16 / 8363);  // C-4: N = 1712 * 8363 * 16 >> 4
    EXPECT_EQ(v.frequency, 14317056u / v.period);
    EXPECT_EQ(v.position, 0);
    EXPECT_EQ(v.volume, 48);  // the instrument's default volume
    EXPECT_EQ(v.step >> 16, v.frequency / 22050);
}

// Commands at speed 6: E, F and G act on 5 of a row's 6 passes, D and vibrato on all 6, and a
// fine slide of 6 is applied 7 times (once at the row, once a pass).
TEST(Player, SlidesCountTheirPasses) {
    struct Case {
        uint8_t command, info, volume;
        int expect_period_change, expect_volume;
    };
    const Case cases[] = {
        {cmd('E'), 0x01, 32, 4 * 5, 32},
        {cmd('F'), 0x02, 32, -8 * 5, 32},
        {cmd('E'), 0xE3, 32, 3, 32},       // extra fine: at the last pass only
        {cmd('E'), 0xF3, 32, 12, 32},      // fine: at the last pass only
        {cmd('D'), 0x01, 32, 0, 32 - 6},   // every pass, not at the row
        {cmd('D'), 0x30, 32, 0, 32 + 18},
        {cmd('D'), 0x6F, 32, 0, 32 + 7},   // fine up 6: 1 per pass, 7 times
        {cmd('D'), 0xF6, 32, 0, 32 - 7},
        {cmd('D'), 0x0F, 32, 0, 32 - 15 * 7 < 0 ? 0 : 32 - 15 * 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " " + std::to_string(c.info));
        start(build_s3m(one_note(c.command, c.info, c.volume)));
        ticks(1);
        const int period = voices[0].period;
        ticks(6);  // the row's six passes; the last also reads row 1 (empty)
        EXPECT_EQ(static_cast<int>(voices[0].period) - period, c.expect_period_change);
        EXPECT_EQ(voices[0].volume, c.expect_volume);
    }
}

TEST(Player, RetriggerAndTremoloVolumes) {
    struct Case {
        uint8_t info, volume, expect;
    };
    for (auto c : {Case{0xF1, 64, 64}, Case{0x61, 1, 0}, Case{0x71, 40, 20}, Case{0xE1, 40, 60}, Case{0x21, 40, 38}}) {
        SCOPED_TRACE(c.info);
        start(build_s3m(one_note(cmd('Q'), c.info, c.volume)));
        ticks(2);  // the row, then one pass: a retrigger every tick
        EXPECT_EQ(voices[0].volume, c.expect);
        EXPECT_EQ(voices[0].position, 0);
    }
    start(build_s3m(one_note(cmd('R'), 0x4F, 32)));
    ticks(2);  // sine at position 0 is 0
    EXPECT_EQ(voices[0].volume, 32);
    ticks(1);  // position 4: sine 50, depth 15: 32 + (50 * 15 >> 6) = 43
    EXPECT_EQ(voices[0].volume, 43);
}

// B and C in one row: the later voice decides.
TEST(Player, JumpAndBreakInOneRow) {
    S3mLayout s;
    s.orders = {0, 1, 2, 255};
    s.patterns = {{{0, 0, 0xFF, 0, 0xFF, cmd('B'), 2}, {0, 1, 0xFF, 0, 0xFF, cmd('C'), 0x05}}, {}, {}};
    start(build_s3m(s));
    ticks(1 + 6);
    ASSERT_EQ(rows_seen.size(), 2u);
    EXPECT_EQ(rows_seen[1].order, 2);
    EXPECT_EQ(rows_seen[1].row, 5u);  // B then C: the break row of the jump target

    s.patterns = {{{0, 0, 0xFF, 0, 0xFF, cmd('C'), 0x05}, {0, 1, 0xFF, 0, 0xFF, cmd('B'), 2}}, {}, {}};
    start(build_s3m(s));
    ticks(1 + 6);
    ASSERT_EQ(rows_seen.size(), 2u);
    EXPECT_EQ(rows_seen[1].order, 2);
    EXPECT_EQ(rows_seen[1].row, 0u);  // C then B: the jump target from row 0

    s.patterns = {{{0, 0, 0xFF, 0, 0xFF, cmd('C'), 0x64}}, {}, {}};  // break to row 64
    start(build_s3m(s));
    ticks(1 + 6);
    EXPECT_EQ(rows_seen[1].order, 2);  // past row 63 the order advances once more
    EXPECT_EQ(rows_seen[1].row, 0u);
}

TEST(Player, OrderListsAndMissingPatterns) {
    S3mLayout s;
    s.orders = {255, 255};
    s.patterns = {{}, {}};
    start(build_s3m(s));
    ticks(1 + 64 * 6 * 2);
    for (const auto& r : rows_seen) EXPECT_EQ(r.order, 0);  // pattern 0 forever
    s.orders = {254, 7, 1, 255};  // a skip marker and a pattern that does not exist are passed over
    start(build_s3m(s));
    ticks(1);
    EXPECT_EQ(rows_seen[0].order, 2);
    EXPECT_EQ(rows_seen[0].pattern, 1u);
}

TEST(Player, NoteDelays) {
    start(build_s3m(one_note(cmd('S'), 0xD2, 40)));
    ticks(1);
    EXPECT_EQ(voices[0].position, -1);  // not yet
    ticks(1);
    EXPECT_EQ(voices[0].position, -1);
    ticks(1);
    EXPECT_EQ(voices[0].position, 0);  // two ticks into the row
    EXPECT_EQ(voices[0].volume, 40);
    EXPECT_GT(voices[0].period, 1u);
    start(build_s3m(one_note(cmd('S'), 0xD0, 40)));
    ticks(6);
    EXPECT_EQ(voices[0].position, -1);  // SD0 wraps to 256 ticks: never within the row
}

TEST(Player, ArpeggioWithoutANoteAndInstrumentsWithoutNotes) {
    S3mLayout s;
    s.instruments = 2;
    s.patterns = {{{0, 0, 0xFF, 0, 0xFF, cmd('J'), 0x37}, {1, 1, note(4, 0), 1}, {2, 1, 0xFF, 2}, {3, 2, 0xFF, 1}}};
    start(build_s3m(s));
    ticks(3);
    EXPECT_EQ(voices[0].period, 1u);  // J with no note does nothing
    ticks(6 * 2);
    EXPECT_EQ(voices[1].instrument, 2);  // a new instrument without a note restarts the voice
    EXPECT_EQ(voices[1].position, 0);
    EXPECT_EQ(voices[1].note, note(4, 0));
    ticks(6);
    EXPECT_EQ(voices[2].position, -1);  // an instrument on a voice that never had a note: silent
}

TEST(Player, VoiceLayouts) {
    S3mLayout s;
    s.channels = 20;
    s.patterns = {{{0, 0, note(4, 0), 1}}};
    start(build_s3m(s), 0);
    EXPECT_EQ(song.voice_count, 20);
    start(build_s3m(s), 2);
    EXPECT_EQ(song.voice_count, 32);  // channels 0..15 only, each a pair
    ticks(1);
    EXPECT_EQ(voices[0].pan, 15);
    EXPECT_EQ(voices[1].pan, 0);
    EXPECT_EQ(voices[1].note, voices[0].note);
    EXPECT_EQ(voices[1].position, static_cast<int32_t>(s.sample_length >> 6));  // the duplicate's offset
}

// A pattern loop plays its section x + 1 times in both layouts, also when two channels carry the
// same SBx on one row: the loop counts once a row, so neither layout loops for ever.
TEST(Player, PatternLoopsPlayXPlusOneTimes) {
    const std::vector<std::vector<S3mCell>> cases = {
        {{0, 0, 0xFF, 0, 0xFF, cmd('S'), 0xB0}, {1, 0, 0xFF, 0, 0xFF, cmd('S'), 0xB2}},
        {{0, 0, 0xFF, 0, 0xFF, cmd('S'), 0xB0}, {1, 0, 0xFF, 0, 0xFF, cmd('S'), 0xB2}, {1, 1, 0xFF, 0, 0xFF, cmd('S'), 0xB2}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        S3mLayout s;
        s.patterns = {cases[c]};
        for (uint8_t mode : {0, 2}) {
            SCOPED_TRACE(testing::Message() << "case " << c << " mode " << int(mode));
            start(build_s3m(s), mode);
            ticks(1 + 6 * 10);
            std::vector<unsigned> rows;
            for (const auto& r : rows_seen) rows.push_back(r.row);
            const std::vector<unsigned> expected = {0, 1, 0, 1, 0, 1, 2, 3, 4, 5, 6};
            EXPECT_EQ(std::vector<unsigned>(rows.begin(), rows.begin() + 11), expected);
        }
    }
}

TEST(Player, SpeedAndTempoZeroAreRefused) {
    S3mLayout s;
    s.patterns = {{{0, 0, 0xFF, 0, 0xFF, cmd('A'), 0}, {0, 1, 0xFF, 0, 0xFF, cmd('T'), 0}}};
    start(build_s3m(s));
    ticks(1);
    EXPECT_EQ(song.speed, 6);
    EXPECT_EQ(song.tempo, 125);
}

// Nothing in a module is trusted: random bytes and cut modules load and play without going
// outside the image (the sanitizer build checks it).
TEST(Player, HostileModulesPlaySafely) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        auto bytes = random_bytes(200 + seed * 97, seed);
        start(bytes, seed % 2 ? 0 : 2);
        ticks(2000);
    }
    auto good = build_s3m(one_note(cmd('D'), 0x0F));
    for (size_t cut : {size_t{0x60}, size_t{0x70}, good.size() / 2, good.size() - 1}) {
        std::vector<uint8_t> part(good.begin(), good.begin() + static_cast<long>(cut));
        start(part);
        ticks(500);
    }
    std::vector<uint8_t> huge(kMaxModuleSize + 1, 0);
    EXPECT_FALSE(load_module_bytes(huge.data(), huge.size()));
    EXPECT_FALSE(module_present);
}

double our_song_length(const std::vector<uint8_t>& module) {
    start(module, 2);
    SongEnd end;
    song_end_reset(end);
    double now = 0, end_at = -1;
    while (now < 1200 && end_at < 0) {
        const size_t seen = rows_seen.size();
        tick_boundary();
        if (rows_seen.size() > seen && song_end_row(end, rows_seen.back().order, rows_seen.back().row)) end_at = now;
        now += tick_seconds();
    }
    return end_at >= 0 ? end_at : now;
}

TEST(Player, RealModulesLastAsLongAsInLibopenmpt) {
    auto files = corpus_files("s3m", 40);
    if (files.empty()) GTEST_SKIP() << "no fetched corpus (scripts/fetch-corpus.sh)";
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        std::istringstream in(std::string(f.data.begin(), f.data.end()));
        openmpt::module reference(in);
        reference.select_subsong(0);
        const double theirs = reference.get_duration_seconds();
        const double ours = our_song_length(f.data);
        EXPECT_NEAR(ours, theirs, theirs * 0.01);
    }
}

// qpplay --length finds the song's end wherever a jump leads back to a row already played, as
// libopenmpt does, and a pattern loop's repeats are no end.
TEST(Qpplay, LengthEndsAtTheFirstRowPlayedAgain) {
    const uint8_t B = cmd('B');
    struct Case {
        const char* name;
        std::vector<uint8_t> orders;
        std::vector<std::vector<S3mCell>> patterns;
    } cases[] = {
        {"OneOrder", {0, 255}, {{{0, 0, note(4, 0), 1}}}},
        {"SamePatternTwice", {0, 0, 255}, {{{0, 0, note(4, 0), 1}}}},
        {"JumpToTheSameOrder", {0, 1, 255}, {{{0, 0, note(4, 0), 1}}, {{16, 0, 0xFF, 0, 0xFF, B, 1}}}},
        {"JumpToAnEarlierOrder", {0, 1, 2, 255}, {{{0, 0, note(4, 0), 1}}, {}, {{40, 0, 0xFF, 0, 0xFF, B, 1}}}},
        // 0 jumps to 2, 2 back to 1, and 1 forward into 2, which has played.
        {"ForwardIntoPlayedRows",
         {0, 1, 2, 255},
         {{{8, 0, note(4, 0), 1, 0xFF, B, 2}}, {{8, 0, 0xFF, 0, 0xFF, B, 2}}, {{8, 0, 0xFF, 0, 0xFF, B, 1}}}},
        {"PatternLoopRepeatsAreNoEnd",
         {0, 255},
         {{{0, 0, note(4, 0), 1, 0xFF, cmd('S'), 0xB0}, {3, 0, 0xFF, 0, 0xFF, cmd('S'), 0xB2}}}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        S3mLayout layout;
        layout.orders = c.orders;
        layout.patterns = c.patterns;
        const auto module = build_s3m(layout);
        write_bytes(dir.file("m.s3m"), module);
        std::istringstream in(std::string(module.begin(), module.end()));
        openmpt::module reference(in);
        const double theirs = reference.get_duration_seconds();
        auto r = run_program({QP_BINARY_DIR "/qpplay", "--length", dir.file("m.s3m")});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        ASSERT_EQ(r.out.rfind("song_length=", 0), 0u) << r.out;
        EXPECT_NEAR(std::stod(r.out.substr(12)), theirs, 0.01) << r.out;
        EXPECT_LT(theirs, 60);
    }
}

TEST(Qpplay, TracesRows) {
    TempDir dir;
    write_bytes(dir.file("m.s3m"), build_s3m(one_note()));
    auto r = run_program({QP_BINARY_DIR "/qpplay", dir.file("m.s3m"), "--trace", "--seconds", "1"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("t=0.000 order=0 pattern=0 row=0\nt=0.120 order=0 pattern=0 row=1\n", 0), 0u) << r.out.substr(0, 200);
    auto bad = run_program({QP_BINARY_DIR "/qpplay", dir.file("missing.s3m")});
    EXPECT_NE(bad.exit_code, 0);
}

// qpplay renders through each emulated card into a 44.1 kHz WAV of the asked length, with the
// note sounding; on the mono card both sides are the same.
TEST(Qpplay, RendersEachCardIntoAWav) {
    TempDir dir;
    S3mLayout layout = one_note();
    layout.sample_length = 4000;
    layout.loop_end = 4000;
    write_bytes(dir.file("m.s3m"), build_s3m(layout));
    for (const char* c : {"sb1", "sb16", "gus"}) {
        SCOPED_TRACE(c);
        auto r = run_program({QP_BINARY_DIR "/qpplay", dir.file("m.s3m"), "--card", c, "--wav", dir.file("m.wav"), "--seconds", "2"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        uint32_t rate = 0;
        const auto frames = wav_frames(dir.file("m.wav"), &rate);
        EXPECT_EQ(rate, 44100u);
        EXPECT_NEAR(frames.size() / 2.0, 2 * 44100.0, 44100 * 0.02);
        size_t loud = 0, differ = 0;
        for (size_t i = 0; i + 1 < frames.size(); i += 2) {
            loud += std::abs(frames[i]) > 512 || std::abs(frames[i + 1]) > 512;
            differ += frames[i] != frames[i + 1];
        }
        EXPECT_GT(loud, frames.size() / 4);
        EXPECT_EQ(differ == 0, std::string(c) == "sb1");
    }
    auto bad = run_program({QP_BINARY_DIR "/qpplay", dir.file("m.s3m"), "--card", "awe32"});
    EXPECT_NE(bad.exit_code, 0);
    EXPECT_NE(bad.err.find("--card takes"), std::string::npos) << bad.err;
}

}  // namespace

namespace {

std::vector<std::pair<uint32_t, std::vector<uint8_t>>> uploads;
void capture_upload(uint32_t address, const uint8_t* data, uint32_t length) { uploads.push_back({address, {data, data + length}}); }

TEST(Player, GusSamplesBecomeSignedAndGetCardAddresses) {
    S3mLayout s;
    s.instruments = 2;
    s.sample_length = 300;
    auto module = build_s3m(s);
    ASSERT_TRUE(load_module_bytes(module.data(), module.size()));
    const uint32_t h1 = instrument_header(1), h2 = instrument_header(2);
    const uint32_t at1 = sample_offset(h1);
    const uint8_t first = module_image[at1];
    uploads.clear();
    prepare_gus_samples(capture_upload);
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].first, 0u);
    EXPECT_EQ(uploads[1].first, 300u);  // back to back
    EXPECT_EQ(uploads[0].second[0], static_cast<uint8_t>(first - 0x80));
    EXPECT_EQ(module_u32(h1 + 0x0C), 0u);
    EXPECT_EQ(module_u32(h2 + 0x0C), 300u);
}

}  // namespace
