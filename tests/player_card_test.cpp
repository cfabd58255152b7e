// The player's card detection (environment and probing) and its lifecycle on a Sound Blaster:
// start module makes sound through the DMA halves, stop music silences the card and puts the
// interrupt vector and mask back.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "music/card.h"
#include "music/player.h"
#include "music/sb_out.h"
#include "music/sequencer.h"
#include "pc/loader.h"
#include "pc/machine.h"
#include "startup/memory.h"
#include "startup/state.h"
#include "tests/support/issue_fixture.h"
#include "tests/support/s3m_builder.h"

namespace {

void machine(SoundCard c, uint16_t port, uint8_t irq, uint8_t dma, const std::vector<std::string>& environment,
             const std::string& folder = "/nonexistent-qp67-test") {
    pc_shutdown();
    MachineOptions o;
    o.console_to_stdout = false;
    o.card = c;
    o.sb_port = port;
    o.sb_irq = irq;
    o.sb_dma = dma;
    o.folder = folder;
    pc_init(o);
    const uint8_t program[16] = {0xCD, 0x20};
    ASSERT_TRUE(pc_load_program(program, sizeof program, "", environment));
    data_areas_reset(0x2000);
    ASSERT_TRUE(player_areas_init());
    card = PlayerCard{};
    song.output_mode = 2;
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
};

class Detection : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Detection, FindsTheCardAsTheEnvironmentAndTheProbesSay) {
    const DetectCase& c = GetParam();
    machine(c.machine_card, c.port, c.irq, c.dma, c.environment);
    detect_card();
    const std::string console = pc_console_text();
    if (!c.found) {
        EXPECT_EQ(card.type, kCardNone);
        EXPECT_NE(console.find("Sorry, no sound card detected"), std::string::npos) << console;
        return;
    }
    EXPECT_EQ(card.type, kCardBlaster);
    EXPECT_EQ(card.sb_port, c.want_port);
    EXPECT_EQ(card.sb_irq, c.want_irq);
    EXPECT_EQ(card.sb_dma, c.want_dma);
    EXPECT_EQ(song.output_mode, c.want_mode);
    EXPECT_EQ(console.find("Sorry"), std::string::npos);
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
        DetectCase{"Sb1ScansIrqAndDma", SoundCard::Sb1, 0x220, 2, 0, {}, true, 0x220, 2, 0, 0},
        DetectCase{"SbProMixerAllFFScans", SoundCard::SbPro, 0x210, 10, 3, {}, true, 0x210, 10, 3, 2},
        DetectCase{"NoCard", SoundCard::None, 0x220, 5, 1, {}, false, 0, 0, 0, 0},
        DetectCase{"PortOutOfRange", SoundCard::Sb16, 0x290, 5, 1, {}, false, 0, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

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
    const uint32_t vector_before = get_vector(0x0D);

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
        EXPECT_EQ(get_vector(0x0D), vector_before);
        for (int ms = 0; ms < 50; ++ms) pc_advance(1000);
        out.clear();
        pc_sound_take(out);
        EXPECT_TRUE(out.empty());
    }
    music_enabled = false;
}

TEST(PlayerLifecycle, SlowProcessorMixesAtTheLowerRate) {
    pc_shutdown();
    MachineOptions o;
    o.console_to_stdout = false;
    o.loop_ns = 500;  // 110,000 passes a tick
    pc_init(o);
    const uint8_t program[16] = {0xCD, 0x20};
    ASSERT_TRUE(pc_load_program(program, sizeof program, "", {}));
    data_areas_reset(0x2000);
    ASSERT_TRUE(player_areas_init());
    player_initialise();
    EXPECT_EQ(song.mixing_rate, 11100);
    EXPECT_EQ(pc_sound_byte_period_us(), 256u - (256u - (1014300u / 11100) / 2));
    player_shut_down();
}

}  // namespace
