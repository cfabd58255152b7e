// The player's card detection (environment and probing, Gravis UltraSound first, then Sound
// Blaster) and its lifecycle on a Sound Blaster:
// start module makes sound through the DMA halves, stop music silences the card and puts the
// interrupt vector and mask back.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "music/card.h"
#include "music/card_detect.h"
#include "music/player.h"
#include "music/s3m.h"
#include "music/sb_mix.h"
#include "music/sb_out.h"
#include "music/sequencer.h"
#include "pc/loader.h"
#include "pc/machine.h"
#include "pc/state.h"
#include "startup/dos_calls.h"
#include "startup/memory.h"
#include "startup/state.h"
#include "tests/support/card_play.h"
#include "tests/support/corpus.h"
#include "tests/support/issue_fixture.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/s3m_builder.h"

namespace {

void machine(SoundCard c, uint16_t port, uint8_t irq, uint8_t dma, const std::vector<std::string>& environment,
             const std::string& folder = "/nonexistent-qp67-test") {
    MachineOptions o;
    o.card = c;
    o.sb_port = port;
    o.sb_irq = irq;
    o.sb_dma = dma;
    o.folder = folder;
    ASSERT_TRUE(start_player_machine(o, environment));
}

// After a detection: false, with the card checked to be none and the message printed, when
// nothing was to be found; true, with no message, when something was.
bool detected_as_expected(bool found) {
    const std::string console = pc_console_text();
    if (!found) {
        EXPECT_EQ(card.type, kCardNone);
        EXPECT_NE(console.find("Sorry, no sound card detected"), std::string::npos) << console;
        return false;
    }
    EXPECT_EQ(console.find("Sorry"), std::string::npos) << console;
    return true;
}

struct DetectCase {
    const char* name;
    SoundCard machine_card;
    uint16_t port;
    uint8_t irq, dma;
    std::vector<std::string> environment;
    bool found;
    uint16_t want_port;
    uint8_t want_irq, want_dma, want_mode;
    bool scans = false;  // the IRQ and DMA were found by the tests (the DSP was asked to interrupt)
};
// Shown by name in the test log.
void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

class Detection : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Detection, FindsTheCardAsTheEnvironmentAndTheProbesSay) {
    const DetectCase& c = GetParam();
    machine(c.machine_card, c.port, c.irq, c.dma, c.environment);
    pc_port_trace(true);
    detect_card();
    const std::vector<PortAccess> log = pc_port_log();
    pc_port_trace(false);
    if (!detected_as_expected(c.found)) return;
    // The IRQ test is DSP command F2h, written to the found port's command register.
    const bool interrupt_asked = std::find(log.begin(), log.end(), PortAccess{PortAccess::Out, static_cast<uint16_t>(c.want_port + 0x0C), 0xF2}) != log.end();
    EXPECT_EQ(interrupt_asked, c.scans) << (c.scans ? "taken without the IRQ test" : "the IRQ test ran");
    EXPECT_EQ(card.type, kCardBlaster);
    EXPECT_EQ(card.sb_port, c.want_port);
    EXPECT_EQ(card.sb_irq, c.want_irq);
    EXPECT_EQ(card.sb_dma, c.want_dma);
    EXPECT_EQ(song.output_mode, c.want_mode);
}

INSTANTIATE_TEST_SUITE_P(
    Cards, Detection,
    ::testing::Values(
        // The environment is taken as it stands, without probing: the machine's card need not match.
        DetectCase{"BlasterT6", SoundCard::None, 0x220, 5, 1, {"BLASTER=A220 I5 D1 T6"}, true, 0x220, 5, 1, 2},
        DetectCase{"BlasterT3Mono", SoundCard::None, 0x220, 5, 1, {"BLASTER=A220 I7 D1 T3"}, true, 0x220, 7, 1, 0},
        DetectCase{"BlasterIrq10", SoundCard::None, 0x220, 5, 1, {"blaster=a240 i10 d3 t6"}, true, 0x240, 10, 3, 2},
        // Without a type the value is dropped and the card is probed.
        DetectCase{"BlasterWithoutType", SoundCard::Sb16, 0x260, 10, 0, {"BLASTER=A220 I5 D1"}, true, 0x260, 10, 0, 2},
        DetectCase{"Sb16FromMixer", SoundCard::Sb16, 0x240, 7, 3, {}, true, 0x240, 7, 3, 2},
        DetectCase{"Sb1ScansIrqAndDma", SoundCard::Sb1, 0x220, 2, 0, {}, true, 0x220, 2, 0, 0, true},
        DetectCase{"Sb2ScansIrqAndDmaInMono", SoundCard::Sb2, 0x230, 7, 3, {}, true, 0x230, 7, 3, 0, true},
        DetectCase{"SbProMixerAllFFScans", SoundCard::SbPro, 0x210, 10, 3, {}, true, 0x210, 10, 3, 2, true},
        DetectCase{"NoCard", SoundCard::None, 0x220, 5, 1, {}, false, 0, 0, 0, 0},
        DetectCase{"PortOutOfRange", SoundCard::Sb16, 0x290, 5, 1, {}, false, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct GusDetectCase {
    const char* name;
    SoundCard machine_card;
    uint16_t gus_port;
    std::vector<std::string> environment;
    bool found;
    uint16_t want_port;
};
// Shown by name in the test log.
void PrintTo(const GusDetectCase& c, std::ostream* os) { *os << c.name; }

class GusDetection : public ::testing::TestWithParam<GusDetectCase> {};

TEST_P(GusDetection, ProbesTheEnvironmentsPortFirstAndStopsAt260) {
    const GusDetectCase& c = GetParam();
    MachineOptions o;
    o.card = c.machine_card;
    o.gus_port = c.gus_port;
    ASSERT_TRUE(start_player_machine(o, c.environment));
    detect_card();
    if (!detected_as_expected(c.found)) return;
    EXPECT_EQ(card.type, kCardGus);
    EXPECT_EQ(card.gus_port, c.want_port);
    EXPECT_EQ(song.output_mode, 2) << "a Gravis UltraSound plays pseudo-stereo";
    // The card was set up: running, 32 voices, line out on, every voice stopped and silent.
    const Gus& gus = g_machine->gus;
    EXPECT_EQ(gus.reset, 7);
    EXPECT_EQ(pc_gus_active_voices(), 32u);
    EXPECT_EQ(gus.mix_control, 0x09);
    for (const GusVoice& v : gus.voices) {
        EXPECT_EQ(v.control & 3, 3);
        EXPECT_EQ(v.volume, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cards, GusDetection,
    ::testing::Values(
        GusDetectCase{"Probe220", SoundCard::Gus, 0x220, {}, true, 0x220},
        GusDetectCase{"Probe260", SoundCard::Gus, 0x260, {}, true, 0x260},
        GusDetectCase{"NotBeyond260", SoundCard::Gus, 0x270, {}, false, 0},
        GusDetectCase{"UltrasndPort", SoundCard::Gus, 0x240, {"ULTRASND=240,1,1,11,7"}, true, 0x240},
        // A port above 260h is tried alone; one below is followed by its steps up to 260h.
        GusDetectCase{"UltrasndAbove260", SoundCard::Gus, 0x270, {"ULTRASND=270,1,1,11,7"}, true, 0x270},
        GusDetectCase{"UltrasndSkipsLowerPorts", SoundCard::Gus, 0x230, {"ULTRASND=240,1,1,11,7"}, false, 0},
        // Without DMA and IRQ the value is incomplete and the scan starts at 220h.
        GusDetectCase{"IncompleteUltrasnd", SoundCard::Gus, 0x230, {"ULTRASND=240"}, true, 0x230},
        GusDetectCase{"SoundBlasterOnly", SoundCard::None, 0x240, {}, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UltrasndValue, PortThenSingleDigitFields) {
    struct Case {
        const char* value;
        uint16_t port, dma, irq;
    } cases[] = {
        {"240,1,1,11,7", 0x240, 1, 1},  // the IRQ field is the first digit of 11
        {"220,5,5,7,7", 0x220, 5, 7},
        {"2 6 0 , 3", 0x260, 3, kNotFound},
        {"24", kNotFound, kNotFound, kNotFound},
        {"", kNotFound, kNotFound, kNotFound},
    };
    for (const Case& c : cases) {
        EnvSlots slots;
        parse_ultrasnd(c.value, slots);
        EXPECT_EQ(slots.port, c.port) << c.value;
        EXPECT_EQ(slots.dma, c.dma) << c.value;
        EXPECT_EQ(slots.irq, c.irq) << c.value;
    }
}

TEST(EnvironmentValue, SearchesByteByByteAndFoldsOnlyTheLetters) {
    machine(SoundCard::None, 0x220, 5, 1, {"XBLASTER=A210 I2 D0 T1", "PATH=C:\\"});
    char value[64];
    ASSERT_TRUE(environment_value("BLASTER", 7, value, sizeof value));
    EXPECT_STREQ(value, "A210 I2 D0 T1") << "a match inside another entry's name counts";
    EXPECT_FALSE(environment_value("ULTRASND", 7, value, sizeof value));
    EnvSlots slots;
    parse_blaster("A2X0 I5 D1 T6", slots);
    EXPECT_EQ(slots.port, kNotFound) << "a port with a non-digit is dropped";
    EXPECT_EQ(slots.irq, 5);
}

TEST(PlayerLifecycle, StartModuleSoundsAndStopMusicRestores) {
    TempDir dir;
    S3mLayout layout;
    layout.sample_length = 2000;
    layout.loop_begin = 0;
    layout.loop_end = 2000;
    layout.patterns = {{{0, 0, note(4, 0), 1, 64}}};
    layout.orders = {0, 0, 0, 255};
    const auto module = build_s3m(layout);
    std::ofstream(dir.file("QP#67_1.S3M"), std::ios::binary).write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
    machine(SoundCard::Sb16, 0x220, 5, 1, {}, dir.path);
    char* name = reinterpret_cast<char*>(data_area(16));
    std::strcpy(name, "QP#67_1.S3M");
    const uint8_t mask_before = pc_in(0x21);
    const uint32_t vector_before = dos_get_vector(0x0D);

    music_enabled = true;
    pc_sound_capture(true);
    for (int round = 0; round < 2; ++round) {
        start_module(name);
        EXPECT_TRUE(music_playing);
        EXPECT_TRUE(song.playing);
        EXPECT_EQ(song.mixing_rate, 22050) << "the default processor passes the speed test";
        for (int ms = 0; ms < 300; ++ms) pc_advance(1000);
        std::vector<uint8_t> out;
        EXPECT_TRUE(pc_sound_take(out));
        ASSERT_GT(out.size(), 10000u);
        size_t loud = 0;
        for (uint8_t b : out) loud += b < 0x70 || b > 0x90;
        EXPECT_GT(loud, out.size() / 10) << "the note sounds, round " << round;
        stop_music();
        EXPECT_FALSE(music_playing);
        EXPECT_EQ(pc_in(0x21), mask_before);
        EXPECT_EQ(dos_get_vector(0x0D), vector_before);
        for (int ms = 0; ms < 50; ++ms) pc_advance(1000);
        out.clear();
        pc_sound_take(out);
        EXPECT_FALSE(out.empty());
        EXPECT_EQ(std::count(out.begin(), out.end(), 0x80), static_cast<std::ptrdiff_t>(out.size())) << "silence";
    }
    music_enabled = false;
}

// The song's first block sounds once, on every Sound Blaster, through the reader's start
// module: a one-shot burst of noise from the very first row plays through, each block of it
// once, in the order the mixer made them; no block is heard twice.
TEST(PlayerLifecycle, TheFirstBlockSoundsOnce) {
    TempDir dir;
    S3mLayout layout;
    layout.sample_length = 30000;
    layout.sample_data = random_bytes(30000, 67);
    layout.patterns = {{{0, 0, note(5, 0), 1, 64}}};
    const auto module = build_s3m(layout);
    std::ofstream(dir.file("QP#67_1.S3M"), std::ios::binary).write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
    for (SoundCard c : {SoundCard::Sb1, SoundCard::Sb2, SoundCard::SbPro, SoundCard::Sb16}) {
        SCOPED_TRACE(static_cast<int>(c));
        machine(c, 0x220, 5, 1, {}, dir.path);
        char* name = reinterpret_cast<char*>(data_area(16));
        std::strcpy(name, "QP#67_1.S3M");
        music_enabled = true;
        start_module(name);
        ASSERT_TRUE(song.playing);
        pc_sound_capture(true);  // from the start on: no time passes in it
        std::vector<uint8_t> heard;
        for (int ms = 0; ms < 200; ++ms) pc_advance(1000);
        pc_sound_take(heard);
        stop_music();
        music_enabled = false;
        const std::vector<uint8_t> made = mixer_bytes(module, heard.size());
        ASSERT_GT(std::count_if(heard.begin(), heard.end(), [](uint8_t b) { return b != 0x80; }), 1000);
        EXPECT_TRUE(heard == made) << "first difference at byte "
                                   << std::mismatch(heard.begin(), heard.end(), made.begin()).first - heard.begin();
    }
}

TEST(PlayerLifecycle, SlowProcessorMixesAtTheLowerRate) {
    MachineOptions o;
    o.console_to_stdout = false;
    o.loop_ns = 500;  // 110,000 passes a tick
    ASSERT_TRUE(start_player_machine(o, {}));
    player_initialise();
    EXPECT_EQ(song.mixing_rate, 11100);
    EXPECT_EQ(pc_sound_byte_period_us(), 256u - (256u - (1014300u / 11100) / 2));
    player_shut_down();
}

}  // namespace
