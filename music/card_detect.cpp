// The player's detection of its card, each time it is initialised: a Gravis UltraSound from
// ULTRASND or by probing, then a Sound Blaster from BLASTER or by probing its port, DSP version,
// IRQ and DMA channel; and the speed test that picks the mixing rate.
#include "music/card_detect.h"

#include <cstring>

#include "music/card.h"
#include "music/gus_out.h"
#include "music/sequencer.h"
#include "pc/bios_data.h"
#include "pc/dma8237.h"
#include "pc/machine.h"
#include "pc/pic.h"
#include "pc/sb_dsp.h"
#include "startup/dos_calls.h"
#include "startup/memory.h"

namespace {

EnvSlots env;
IrqHook test_hook;
// Volatile because test_handler sets it at interrupt time, behind the back of the code that waits.
volatile bool fired = false;
uint16_t test_port = 0;

uint32_t bios_ticks() { return pc_peek16(kBiosTickCount) | (uint32_t{pc_peek16(kBiosTickCount + 2)} << 16); }

// Waits for three changes of the BIOS tick count (110 to 165 ms).
void wait_three_ticks() {
    // The first change can come at once, so the wait is at least two full ticks of 55 ms and at
    // most three.
    for (int changes = 0; changes < 3; ++changes) {
        const uint32_t seen = bios_ticks();
        while (bios_ticks() == seen) pc_cpu_loop(1);
    }
}

void test_handler() {
    pc_in(static_cast<uint16_t>(test_port + kSbReadStatus));
    if (test_hook.irq >= 8) pc_out(kPic2Command, kPicEndOfInterrupt);
    pc_out(kPic1Command, kPicEndOfInterrupt);
    fired = true;
}

bool irq_test(uint16_t p, uint8_t irq) {
    // Drops a request still pending from before, which could pass for the answer to the command.
    pc_in(static_cast<uint16_t>(p + kSbReadStatus));
    test_port = p;
    install_irq_handler(test_hook, irq, test_handler);
    fired = false;
    dsp_write(p, kDspRaiseIrq);
    wait_three_ticks();
    remove_irq_handler(test_hook);
    return fired;
}

uint8_t* test_byte = nullptr;  // in conventional memory, for the DMA test's one-byte transfer

// Tries channel d by recording one byte through it. On the card's own channel the DSP gets its
// transfer, ends the block and raises the interrupt; on another nothing comes. The irq must
// already be proven by irq_test, or a failure would say nothing about d.
bool dma_test(uint16_t p, uint8_t irq, uint8_t d) {
    if (!test_byte) return false;
    test_port = p;
    install_irq_handler(test_hook, irq, test_handler);
    uint16_t seg, off;
    pc_far(test_byte, &seg, &off);
    const uint32_t address = linear(seg, off);
    program_dma(d, address, 0, 0x44);  // one byte: single, increment, write to memory
    *test_byte = 1;
    fired = false;
    dsp_write(p, kDspTimeConstant);
    // By the DSP's formula, 1,000,000 / (256 - 166) gives about 11,111 samples a second.
    dsp_write(p, 0xA6);
    dsp_write(p, kDspInput8);
    // The length goes low byte first and is one less than the bytes wanted, so two zeros ask for
    // one byte.
    dsp_write(p, 0);
    dsp_write(p, 0);
    wait_three_ticks();
    remove_irq_handler(test_hook);
    // After a wrong channel the transfer is still waiting. Masking the channel and resetting the
    // DSP lets the next try start from an idle card.
    pc_out(kDmaSingleMask, static_cast<uint8_t>(d + kDmaMaskBit));
    dsp_reset(p);
    return fired;
}

uint8_t irq_from_mixer(uint8_t v) {
    switch (v & 0x0F) {
        case 1: return 2;
        case 2: return 5;
        case 4: return 7;
        case 8: return 10;
        default: return 5;
    }
}

// Bit 2 is masked off first: 22h becomes 2 and gives channel 1, 28h becomes 8 and gives channel 3.
uint8_t dma_from_mixer(uint8_t v) {
    switch (v & 0x0B) {
        case 8: return 3;
        case 1: return 0;
        default: return 1;  // 9, 10, 11 and anything else
    }
}

// The player's one message, kept in its data area so that DOS can print it from there.
const char kNoCard[] = "Sorry, no sound card detected\r\n$";
char* no_card_message = nullptr;

void print_no_card() {
    if (no_card_message) dos_print(no_card_message);
}

}  // namespace

uint32_t speed_test() {
    // The count has to start on a tick edge. This wait ends as noted + 1 begins and the next loop
    // as noted + 2 does, so the passes cover one whole tick.
    const uint32_t noted = bios_ticks();
    while (bios_ticks() == noted) pc_cpu_loop(1);
    uint32_t passes = 0;
    while (bios_ticks() != noted + 2) {
        pc_cpu_loop(1);
        ++passes;
    }
    return passes;
}

bool card_detect_areas_init() {
    env = EnvSlots{};  // the type slot then keeps its value from one detection to the next
    test_byte = data_area(16);
    no_card_message = reinterpret_cast<char*>(data_area(sizeof kNoCard));
    if (no_card_message) std::memcpy(no_card_message, kNoCard, sizeof kNoCard);
    return test_byte && no_card_message;
}

void card_detect_reset() {
    env = EnvSlots{};
    test_hook = IrqHook{};
    fired = false;
    test_port = 0;
    test_byte = nullptr;
    no_card_message = nullptr;
}

bool environment_value(const char* name, unsigned folded, char* value, unsigned capacity) {
    const uint16_t psp = dos_get_psp();
    const uint32_t block = linear(pc_peek16(linear(psp, 0x2C)), 0);
    const unsigned length = static_cast<unsigned>(std::strlen(name));
    for (uint32_t at = block; at < block + 0x8000; ++at) {
        // Two zero bytes in a row end the block; the loop's 32 KB limit stops the search if they
        // never come.
        if (pc_peek(at) == 0 && pc_peek(at + 1) == 0) return false;
        bool match = true;
        for (unsigned i = 0; i < length && match; ++i) {
            uint8_t c = pc_peek(at + i);
            uint8_t want = static_cast<uint8_t>(name[i]);
            // The byte from the environment is raised to upper case but the wanted letter is not,
            // so the name must be given in capitals.
            if (i < folded && c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 32);
            match = c == want;
        }
        if (!match || pc_peek(at + length) != '=') continue;
        unsigned n = 0;
        // Room is kept for the closing zero, so a longer value is cut: a buffer of 128 takes 127
        // characters.
        for (uint32_t v = at + length + 1; n + 1 < capacity; ++v) {
            const uint8_t c = pc_peek(v);
            if (c == 0) break;
            value[n++] = static_cast<char>(c);
        }
        value[n] = 0;
        return true;
    }
    return false;
}

// A field that is absent or malformed leaves its slot as it was, so the caller sets the slots
// beforehand. "A220 I5 D1 T4" gives port 220h, IRQ 5, DMA 1 and type 4.
void parse_blaster(const char* value, EnvSlots& slots) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (const char* c = value; *c; ++c) {
        const char letter = static_cast<char>(*c >= 'a' && *c <= 'z' ? *c - 32 : *c);
        if (letter == 'A') {
            if (digit(c[1]) && digit(c[2]) && digit(c[3])) {
                slots.port = static_cast<uint16_t>(((c[1] - '0') << 8) | ((c[2] - '0') << 4) | (c[3] - '0'));
                c += 3;
            }
        } else if (letter == 'I') {
            if (digit(c[1])) {
                unsigned irq = static_cast<unsigned>(c[1] - '0');
                ++c;
                // For "I10" the 1 is already taken and the 0 makes it 1 * 10 + 0.
                if (digit(c[1])) irq = irq * 10 + static_cast<unsigned>(*++c - '0');
                slots.irq = static_cast<uint16_t>(irq);
            }
        } else if (letter == 'D') {
            if (digit(c[1])) slots.dma = static_cast<uint16_t>(*++c - '0');
        } else if (letter == 'T') {
            if (digit(c[1])) slots.type = static_cast<uint16_t>(*++c - '0');
        }
        if (!*c) break;
    }
}

// "240,1,1,5,5" gives port 240h, DMA 1 and IRQ 5; the second 1 and the last 5 are passed over. The
// port is stored at its third digit, so a shorter value leaves the slot alone.
void parse_ultrasnd(const char* value, EnvSlots& slots) {
    unsigned digits = 0, port = 0;
    for (const char* c = value; *c; ++c) {
        if (*c < '0' || *c > '9') continue;
        const unsigned d = static_cast<unsigned>(*c - '0');
        if (digits < 3) {
            port = (port << 4) | d;
            if (++digits == 3) slots.port = static_cast<uint16_t>(port);
        } else if (digits == 3) {
            slots.dma = static_cast<uint16_t>(d);
            ++digits;
        } else if (digits == 4) {
            ++digits;  // the second DMA channel: not used
        } else if (digits == 5) {
            slots.irq = static_cast<uint16_t>(d);
            ++digits;
        }
    }
}

bool detect_gus() {
    // The slots keep what an earlier detection read: a port from BLASTER is then tried first.
    char value[128];
    if (environment_value("ULTRASND", 7, value, sizeof value)) parse_ultrasnd(value, env);
    uint16_t p = 0x220;  // base ports: a card's jumper settings, which have no names
    // The port counts only with DMA and IRQ also known, and is just where the search starts: from
    // 240h it tries 240h, 250h and 260h, none below.
    if (env.port != kNotFound && env.dma != kNotFound && env.irq != kNotFound) p = env.port;
    for (;;) {
        if (gus_probe(p)) {
            card.gus_port = p;
            return true;
        }
        p = static_cast<uint16_t>(p + 0x10);
        if (p > 0x260) return false;
    }
}

bool detect_blaster() {
    // The type is not cleared, so one read by an earlier detection still counts when BLASTER gives
    // none.
    env.port = env.irq = env.dma = kNotFound;
    char value[128];
    if (environment_value("BLASTER", 7, value, sizeof value)) parse_blaster(value, env);
    // With all four known the settings are taken as they stand, without any access to the card.
    if (env.port != kNotFound && env.irq != kNotFound && env.dma != kNotFound && env.type != kNotFound) {
        card.sb_port = env.port;
        card.sb_irq = static_cast<uint8_t>(env.irq);
        card.sb_dma = static_cast<uint8_t>(env.dma);
        if (env.type < 4) song.output_mode = 0;
        return true;
    }
    uint16_t p = 0;
    // Base ports: a card's jumper settings, which have no names.
    for (uint16_t candidate = 0x210; candidate <= 0x280; candidate += 0x10) {
        dsp_reset(candidate);
        if (dsp_read(candidate) == 0xAA) {
            p = candidate;
            break;
        }
    }
    if (!p) return false;
    card.sb_port = p;
    dsp_write(p, kDspVersion);
    const uint8_t major = dsp_read(p);
    // Read though unused, so that it does not wait in the DSP as the answer to a later read.
    dsp_read(p);  // minor
    if (major < 3) {
        song.output_mode = 0;
    } else {
        pc_out(static_cast<uint16_t>(p + kSbMixerIndex), kMixerIrqSelect);
        const uint8_t irq_select = pc_in(static_cast<uint16_t>(p + kSbMixerData));
        pc_out(static_cast<uint16_t>(p + kSbMixerIndex), kMixerDmaSelect);
        const uint8_t dma_select = pc_in(static_cast<uint16_t>(p + kSbMixerData));
        // Two FFh answers are what an absent register reads as; the lines are then found by trial.
        if (!(irq_select == 0xFF && dma_select == 0xFF)) {
            card.sb_irq = irq_from_mixer(irq_select);
            card.sb_dma = dma_from_mixer(dma_select);
            return true;
        }
    }
    bool irq_found = false;
    for (uint8_t n : {7, 5, 2, 10}) {
        if (irq_test(p, n)) {
            card.sb_irq = n;
            irq_found = true;
            break;
        }
    }
    // The port, and perhaps the output mode, are already changed here, so only the return value
    // tells whether a card was found.
    if (!irq_found) return false;
    for (uint8_t d : {1, 3, 0}) {
        if (dma_test(p, card.sb_irq, d)) {
            card.sb_dma = d;
            return true;
        }
    }
    return false;
}

// An UltraSound wins: when one answers, the Sound Blaster is not looked for.
void detect_card() {
    if (detect_gus()) {
        gus_initialise_card(card.gus_port);
        pc_out(card.gus_port, 0x09);  // mix control: line in off, line out on, latches on
        card.type = kCardGus;
        return;
    }
    if (detect_blaster()) {
        card.type = kCardBlaster;
        return;
    }
    card.type = kCardNone;
    print_no_card();
}

