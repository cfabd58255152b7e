// The Sound Blaster's interrupt probe leaves the interrupt controller as it found it: each test
// interrupt is ended, so that the line can interrupt again once the player runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/card.h"
#include "music/card_detect.h"
#include "pc/machine.h"
#include "pc/state.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/tick_table.h"

namespace {

TEST(CardProbe, EveryTestInterruptIsEnded) {
    struct Case {
        SoundCard card;
        uint16_t port;
        uint8_t irq, dma;
    } cases[] = {
        {SoundCard::SbPro, 0x210, 10, 3}, {SoundCard::Sb16, 0x220, 5, 1},
        {SoundCard::Sb2, 0x230, 7, 3},    {SoundCard::Sb1, 0x220, 2, 0},
    };
    for (const Case& c : cases) {
        MachineOptions o;
        o.card = c.card;
        o.sb_port = c.port;
        o.sb_irq = c.irq;
        o.sb_dma = c.dma;
        o.folder = "/nonexistent-qp67-test";
        ASSERT_TRUE(start_player_machine(o, {}));
        detect_card();
        EXPECT_EQ(card.type, kCardBlaster) << int(c.irq);
        EXPECT_EQ(card.sb_irq, c.irq);
        EXPECT_EQ(g_machine->pic.in_service, 0) << "IRQ " << int(c.irq) << " left in service";
        pc_shutdown();
    }
}

}  // namespace

namespace {

// The subcommands of S that set a waveform, a finetune or a glissando leave the voice's pan as
// it was, in stereo too, where S8x pans.
TEST(SCommands, OnlyS8PansTheVoice) {
    auto pan_line = [](uint8_t info, bool with) {
        TickCase c{"pan", {cell(0, kC4, 32), cell(1, kNoNote, kNoVolume, with ? 'S' : 0, with ? info : 0)}, "pan\npan\n"};
        c.mode = 2;
        return tick_trace(c);
    };
    for (uint8_t info : {0x13, 0x21, 0x32, 0x43, 0x87}) {
        const bool pans = (info >> 4) == 8;
        EXPECT_EQ(pan_line(info, true) == pan_line(info, false), !pans) << std::hex << int(info) << "\n" << pan_line(info, true);
    }
}

}  // namespace
