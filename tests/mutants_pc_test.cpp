// The modelled video cards: each answers only its own extension ports; on another card a read
// of such a port finds nothing there (FFh), as the chipset detection expects of an empty port.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pc/machine.h"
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
