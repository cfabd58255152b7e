// The modelled video cards: each answers only its own extension ports; on another card a read
// of such a port finds nothing there (FFh), as the chipset detection expects of an empty port.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>

#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/svga.h"
#include "tests/support/machine_fixture.h"

namespace {

TEST(CardPorts, EachCardAnswersOnlyItsOwnExtensionPorts) {
    struct Port {
        const char* name;
        uint16_t port;
        std::set<SvgaChip> owners;
    };
    const Port ports[] = {
        {"Tseng segment select", kTsengSegmentSelect, {SvgaChip::Et4000, SvgaChip::Et3000}},
        {"Ahead bank high", kAheadBankHigh, {SvgaChip::AheadA}},
        {"Oak bank", kOakBank, {SvgaChip::Oak}},
        {"Primus bank, C&T index", kPrimusBank, {SvgaChip::Primus, SvgaChip::ChipsTech}},
        {"Realtek bank, C&T data", kRealtekBank, {SvgaChip::Realtek, SvgaChip::Avance, SvgaChip::ChipsTech}},
        {"ATI index", kAtiIndex, {SvgaChip::Ati}},
        {"ATI data", kAtiData, {SvgaChip::Ati}},
    };
    std::set<SvgaChip> chips;
    for (const Chipset& row : chipset_table) chips.insert(row.card);
    for (SvgaChip chip : chips) {
        MachineOptions o;
        o.console_to_stdout = false;
        o.svga = chip;
        start_machine(o);
        uint8_t value = 0x21;
        for (const Port& p : ports) {
            pc_out(p.port, value);
            const uint8_t read = pc_in(p.port);
            // The C&T's data register takes a write only in its extended mode: it answers, with
            // what the register holds.
            if (chip == SvgaChip::ChipsTech && p.port == kCtData) EXPECT_NE(read, 0xFF) << p.name;
            else if (p.owners.count(chip)) EXPECT_EQ(read, value) << p.name << " on card " << int(chip);
            else EXPECT_EQ(read, 0xFF) << p.name << " on card " << int(chip);
            value = static_cast<uint8_t>(value + 0x11);
        }
        pc_shutdown();
    }
}

}  // namespace

namespace {

// The 8259 pair: an interrupt on a slave's line is in service at the slave and, through the
// cascade on IRQ 2, at the master; a handler must end it at both. Until it does, the slave holds
// off its line and those below it there, and the master holds off the cascade and its lines
// below IRQ 2. A line above (IRQ 1; IRQ 9 on the slave) still comes through.
unsigned g_served[16];
bool g_end_master = false, g_end_slave = false;
template <unsigned Irq>
void count_and_end() {
    ++g_served[Irq];
    if (Irq < 8) {
        pc_out(kPic1Command, kPicEndOfInterrupt);
        return;
    }
    if (g_end_slave) pc_out(kPic2Command, kPicEndOfInterrupt);
    if (g_end_master) pc_out(kPic1Command, kPicEndOfInterrupt);
}

TEST(InterruptControllers, ASlavesLineMustBeEndedAtBothControllers) {
    struct Case {
        const char* ends;
        bool master, slave;
        // Served after the first IRQ 10, when IRQ 10, 9, 5 and 1 are raised again.
        bool irq10, irq9, irq5, irq1;
    } cases[] = {
        {"both", true, true, true, true, true, true},
        {"the slave only", false, true, false, false, false, true},
        {"the master only", true, false, false, true, true, true},
        {"neither", false, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "IRQ 10 ended at " << c.ends);
        MachineOptions o;
        o.console_to_stdout = false;
        o.card = SoundCard::None;
        start_machine(o);
        std::fill(std::begin(g_served), std::end(g_served), 0u);
        g_end_master = c.master;
        g_end_slave = c.slave;
        auto hook = [](unsigned irq, void (*handler)()) {
            const uint32_t far = pc_native_vector(handler);
            const unsigned vector = irq < 8 ? 8 + irq : 0x70 + irq - 8;
            pc_poke16(vector * 4, static_cast<uint16_t>(far));
            pc_poke16(vector * 4 + 2, static_cast<uint16_t>(far >> 16));
        };
        hook(1, count_and_end<1>);
        hook(5, count_and_end<5>);
        hook(9, count_and_end<9>);
        hook(10, count_and_end<10>);
        pc_out(kPic1Data, static_cast<uint8_t>(pc_in(kPic1Data) & ~0x26));  // IRQ 1, 2 (the cascade) and 5 open
        pc_out(kPic2Data, static_cast<uint8_t>(pc_in(kPic2Data) & ~0x06));  // IRQ 9 and 10 open
        pc_raise_irq(10);
        ASSERT_EQ(g_served[10], 1u) << "the first interrupt comes whatever its handler does";
        for (unsigned irq : {10u, 9u, 5u, 1u}) pc_raise_irq(irq);
        EXPECT_EQ(g_served[10], c.irq10 ? 2u : 1u);
        EXPECT_EQ(g_served[9], c.irq9 ? 1u : 0u);
        EXPECT_EQ(g_served[5], c.irq5 ? 1u : 0u);
        EXPECT_EQ(g_served[1], 1u);
        // Ending what is left in service, one line at a time at each controller, lets the lines
        // held off through, and their handlers now end them.
        g_end_master = g_end_slave = true;
        for (int i = 0; i < 3; ++i) pc_out(kPic2Command, kPicEndOfInterrupt), pc_out(kPic1Command, kPicEndOfInterrupt);
        EXPECT_EQ(g_served[10], 2u);
        EXPECT_EQ(g_served[9], 1u);
        EXPECT_EQ(g_served[5], 1u);
        EXPECT_EQ(pc_in(kPic1Command) | pc_in(kPic2Command), 0) << "nothing left in service";
        pc_shutdown();
    }
}

}  // namespace
