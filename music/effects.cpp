// Row and tick actions of the 26 commands, in the player's integer arithmetic. Periods are in
// the player's units (four times the classic ones) and kept within 1..65,535.
#include "music/effects.h"

#include "music/card.h"
#include "music/gus_out.h"
#include "music/s3m.h"
#include "music/s3m_format.h"
#include "music/sequencer.h"

namespace {

// Sample rates for S20 to S2F. S28 gives 8363, the usual S3M rate for middle C; a higher rate
// means a shorter period and so a higher note.
constexpr uint16_t kFinetune[16] = {7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280,
                                    8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757};

constexpr int8_t kSine[64] = {0,    13,   25,   38,   50,   61,   72,   82,   92,   100,  108,  114,  119,
                              123,  126,  127,  127,  127,  125,  121,  117,  111,  104,  96,   87,   77,
                              67,   56,   44,   32,   19,   6,    -6,   -19,  -32,  -44,  -56,  -67,  -77,
                              -87,  -96,  -104, -111, -117, -121, -125, -127, -128, -128, -126, -123, -119,
                              -114, -108, -100, -92,  -82,  -72,  -61,  -50,  -38,  -25,  -13,  0};
// A fixed table, so the "random" waveform sounds the same at every playing.
constexpr int8_t kRandom[64] = {109, -46, -39,  -112, -98,  18,   90,   29,  77,   -18, -98,  22,  46,
                                30,  51,  -12,  6,    -98,  -13,  -91,  -18, 41,   110, -83,  -24, -14,
                                -103, 126, -90, -93,  -73,  26,   -105, -103, -122, -24, 52,   94,  -85,
                                -43, -118, 104, 96,   -84,  9,    18,   93,  -73,  -115, -39, 5,    -104,
                                -85, -39,  -45, 99,   63,   -120, 4,    -2,  51,   -78,  -121, -69};

// Both arguments are masked, so no value can index outside a table. The ramp climbs from -128 to
// 124 in steps of 4, and the square is 127 or 0, so it swings to one side only.
int waveform(uint8_t form, uint8_t position) {
    switch (form & 3) {
        case 0: return kSine[position & 63];
        case 1: return -128 + 4 * (position & 63);
        case 2: return (position & 63) < 32 ? 127 : 0;
        default: return kRandom[position & 63];
    }
}

// The tick counter runs down from the speed to 1. At speed 1 the two tests are true together, so
// effects that skip the first pass never act.
bool first_pass() { return song.tick_counter == song.speed; }
bool last_pass() { return song.tick_counter == 1; }

// The argument is signed and wider than a period, so a slide past 0 arrives as a negative number
// and is caught instead of wrapping to a huge period.
uint16_t clamp_period(int32_t p) { return static_cast<uint16_t>(p < 1 ? 1 : p > 65535 ? 65535 : p); }

uint8_t clamp_volume(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 64 ? 64 : v); }

// A fine slide (DxF, DFy) is spread over the row: whole and fraction per pass, applied once at
// the row and once each pass. Returns whether the info is a fine slide.
bool fine_setup(Voice& v, uint8_t info) {
    const uint8_t x = info >> 4, y = info & 15;
    // These two are ordinary slides by 15, down for 0Fh and up for F0h, although one nibble is 15.
    if (info == 0x0F || info == 0xF0) return false;
    unsigned amount;
    if (y == 15) amount = x;
    else if (x == 15) amount = y;
    else return false;
    const unsigned speed = song.speed ? song.speed : 1;  // speed 0 is never in force; guard anyway
    v.fine_whole = static_cast<uint8_t>(amount / speed);
    // The 1 added makes up for the division rounding down. For amount 5 at speed 6 the fraction is
    // 213 + 1 = 214: six additions make 1284 and carry five times past 256, where 213 would make
    // 1278 and carry only four.
    v.fine_fraction = static_cast<uint8_t>(((amount % speed) * 256) / speed + 1);
    v.fine_accumulator = 0;
    return true;
}

void volume_slide(Voice& v, uint8_t info) {
    const uint8_t x = info >> 4, y = info & 15;
    auto fine_amount = [&] {
        const unsigned before = v.fine_accumulator;
        v.fine_accumulator = static_cast<uint8_t>(v.fine_accumulator + v.fine_fraction);
        // A sum smaller than before means the byte wrapped, which is the carry: 214 + 214 leaves
        // 172, so one more step is due.
        return v.fine_whole + (v.fine_accumulator < before ? 1 : 0);
    };
    // The order of the tests matters: 0Fh and F0h must be taken as plain slides, not fine ones.
    // With both nibbles set and neither of them 15, the low one wins and the volume falls.
    if (info <= 0x0F) v.volume = clamp_volume(v.volume - y);
    else if (x == 15 && y != 0) v.volume = clamp_volume(v.volume - fine_amount());
    else if (y == 0) v.volume = clamp_volume(v.volume + x);
    else if (y == 15) v.volume = clamp_volume(v.volume + fine_amount());
    else v.volume = clamp_volume(v.volume - y);
}

// Direction +1 lengthens the period and lowers the note, -1 raises it. Below E0h the slide acts on
// all passes but the first: 05h at speed 6 moves 5 times 20 units. From E0h it acts once, on the
// last pass: E3h moves 3 units and F3h moves 12.
void slide(Voice& v, uint8_t info, int direction) {
    if (first_pass()) return;
    int32_t amount;
    if (info < 0xE0) amount = 4 * info;
    else if (info < 0xF0) {
        if (!last_pass()) return;
        amount = info & 15;
    } else {
        if (!last_pass()) return;
        amount = 4 * (info & 15);
    }
    v.period = clamp_period(v.period + direction * amount);
    set_frequency(v, v.period);
}

void portamento(Voice& v, uint8_t info) {
    if (first_pass() || v.period == v.target) return;
    const int32_t amount = 4 * info;
    int32_t p = v.period;
    // The slide stops exactly on the target: from 1000 with target 1010, a step of 20 gives 1010.
    if (p < v.target) p = p + amount > v.target ? v.target : p + amount;
    else p = p - amount < v.target ? v.target : p - amount;
    v.period = clamp_period(p);
    if (!v.glissando) {
        set_frequency(v, v.period);
        return;
    }
    // With glissando the period slides smoothly, but the frequency is set only when it passes the
    // threshold of the next semitone. A large step may pass several in one pass, hence the loop;
    // the guard bounds it.
    for (int guard = 0; guard < 128; ++guard) {
        // At the wanted note there are no more semitones to wait for, and the frequency follows
        // the period itself.
        if (v.glissando_note == v.note) {
            set_frequency(v, v.period);
            return;
        }
        if (v.glissando_note < v.note) {
            // Still going up in pitch, so the period is falling and has not yet reached the
            // threshold.
            if (v.period > v.glissando_threshold) return;
        } else if (v.period < v.glissando_threshold) {
            return;
        }
        glissando_step(v);
        set_frequency(v, v.period);
    }
}

void vibrato(Voice& v, uint8_t info, unsigned shift) {
    const int w = waveform(v.vibrato_waveform, v.vibrato_position);
    v.vibrato_position = static_cast<uint8_t>((v.vibrato_position + (info >> 4)) & 63);
    // The swing goes into the frequency and not into v.period, so it leaves no lasting change of
    // pitch. At depth 15 the sine peak gives 127 * 15 = 1905, which is 119 units with shift 4 and
    // 29 with shift 6.
    set_frequency(v, clamp_period(v.period + ((w * (info & 15)) >> shift)));
}

void retrigger(Voice& v) {
    // The count was set from the low nibble at the row; a stopped voice is not started again.
    if (--v.retrigger != 0 || v.position == -1) return;
    v.events |= kNoteStarted;
    v.retrigger = v.info & 15;
    v.position = 0;
    // Entries 6, 7, 14 and 15 are scalings done below and are not read from here; 0 and 8 leave
    // the volume alone. From 48, 6 gives 32, and 14 gives 72, which is clamped to 64.
    static const int kChange[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
    const unsigned x = v.info >> 4;
    int vol = v.volume;
    if (x == 6) vol = 2 * vol / 3;
    else if (x == 7) vol = vol / 2;
    else if (x == 14) vol = 3 * vol / 2;
    else if (x == 15) vol = 2 * vol;
    else vol += kChange[x];
    v.volume = clamp_volume(vol);
}

// I22 sounds for two passes, is silent for two, and on the fifth gets its position back and clears
// both counts.
void tremor(Voice& v) {
    const uint8_t x = v.info >> 4, y = v.info & 15;
    if (v.tremor_on < x) {
        ++v.tremor_on;
        return;
    }
    if (v.tremor_on == x) {
        // Moved past x so that the position is saved just once; on the next pass it would already
        // be -1.
        ++v.tremor_on;
        v.tremor_position = v.position;
    }
    v.position = -1;
    if (v.tremor_off < y) {
        ++v.tremor_off;
        return;
    }
    v.position = v.tremor_position;
    v.tremor_on = 0;
    v.tremor_off = 0;
}

void pattern_loop(uint8_t x) {
    if (x == 0) {
        song.loop_start_row = song.row;
        return;
    }
    // The loop counts once a row on every card: both voices of a pseudo-stereo pair read the
    // same cell, and two channels may carry an SBx on one row, which would otherwise step the
    // one counter twice and never let the loop end.
    if (song.loop_row_seen == song.rows_read) return;
    song.loop_row_seen = song.rows_read;
    auto jump_back = [] {
        // One less than the row wanted, as in commands B and C; a start at row 0 is stored as 255.
        song.row = static_cast<uint8_t>(song.loop_start_row - 1);
        --song.loop_counter;
    };
    // The counter is 0 or more while jumps remain, -1 once they are used up, and -2 when no loop
    // runs. SB2 from -2 sets 1, jumps and leaves 0; it jumps again and leaves -1; the third time
    // it goes on and returns to -2.
    if (song.loop_counter >= 0) {
        jump_back();
    } else if (song.loop_counter == -1) {
        song.loop_counter = -2;
    } else {
        song.loop_counter = static_cast<int8_t>(x - 1);
        jump_back();
    }
}

}  // namespace

void glissando_step(Voice& v) {
    // One semitone toward the note: down when the glissando note is not below it, else up.
    uint8_t g = v.glissando_note == kNone ? v.note : v.glissando_note;
    // A note has its octave in the high nibble and its semitone, 0 to 11, in the low one. So 40h
    // steps down to 3Bh, 3Bh steps up to 40h, and 00h cannot go lower.
    unsigned o = g >> 4, s = g & 15;
    if (g >= v.note) {
        if (s == 0) {
            if (o > 0) --o, s = 11;
        } else {
            --s;
        }
    } else {
        if (++s == 12) s = 0, ++o;
    }
    v.glissando_note = static_cast<uint8_t>((o << 4) | s);
    const uint32_t num = period_numerator(v.glissando_note);
    v.glissando_threshold = clamp_period(static_cast<int32_t>(num / (v.c2spd ? v.c2spd : 1)));
}

void row_action(unsigned index) {
    using s3m::effect;
    Voice& v = voices[index];
    const uint8_t info = v.info, x = info & 15;
    switch (v.effect) {
        case effect('A'):  // speed (0 refused)
            if (info) song.speed = info;
            break;
        case effect('B'):  // jump to order
            // The break flag is cleared so that a C read earlier in the same row does not outlive
            // the jump.
            song.order_position = static_cast<int>(info) - 1;
            song.row = kRowJump;
            song.break_flag = false;
            break;
        case effect('C'):  // break to row
            // The info is read as two decimal digits: 32h means row 32 and is stored as 31.
            song.row = static_cast<uint8_t>(10 * (info >> 4) + (info & 15) - 1);
            song.break_flag = true;
            break;
        case effect('D'):  // volume slide: only a fine slide acts at the row as well
            if (fine_setup(v, info)) volume_slide(v, info);
            break;
        case effect('J'): v.arpeggio_phase = 0; break;
        case effect('O'):  // sample offset
            v.position = static_cast<int32_t>(info) * 256;
            v.events |= kPositionSet;
            break;
        case effect('Q'):  // retrigger
            if (x) v.retrigger = x;
            else v.effect = 0;
            break;
        case effect('S'): {
            switch (info >> 4) {
                case 1: v.glissando = x & 1; break;
                case 2: v.c2spd = kFinetune[x]; break;
                case 3:
                    v.vibrato_waveform = x & 3;
                    // Bit 2 lets the new waveform carry on from the old position instead of
                    // starting over.
                    if (!(x & 4)) v.vibrato_position = 0;
                    break;
                case 4:
                    v.tremolo_waveform = x & 3;
                    if (!(x & 4)) v.tremolo_position = 0;
                    break;
                case 8:
                    if (song.output_mode != 0) v.pan = x;
                    break;
                case 0xB: pattern_loop(x); break;
                case 0xC: v.counter = x; break;
                case 0xD: v.counter = x; break;  // the exchange is the sequencer's, around this action
                case 0xE: song.pattern_delay = x; break;
                default: break;
            }
            break;
        }
        case effect('T'):  // tempo (0 refused)
            if (info) {
                song.tempo = info;
                // At 22,050 Hz and tempo 125 this is 110,250 / 250 = 441 samples. The product does
                // not fit 16 bits, so it is taken in 32.
                song.samples_per_tick = (uint32_t{song.mixing_rate} * 5) / (uint32_t{song.tempo} * 2);
                song.samples_to_tick = song.samples_per_tick;
                // On the UltraSound the tick comes from the timer and not from counted samples, so
                // the timer has to follow the tempo.
                if (card.type == kCardGus) program_tick_timer(song.tempo);
            }
            break;
        case effect('V'): song.global_volume = info > 64 ? 64 : info; break;
        case effect('X'):  // pan
            if (song.output_mode != 0 && info != 0xA4) {
                // 80h gives 15, 40h gives 7, and 00h gives -1, which is raised to 0.
                int pan = (info >> 3) - 1;
                v.pan = static_cast<uint8_t>(pan < 0 ? 0 : pan > 15 ? 15 : pan);
            }
            break;
        default: break;
    }
}

void tick_action(unsigned index) {
    using s3m::effect;
    Voice& v = voices[index];
    const uint8_t info = v.info;
    switch (v.effect) {
        case effect('D'): volume_slide(v, info); break;
        case effect('E'): slide(v, info, +1); break;
        case effect('F'): slide(v, info, -1); break;
        case effect('G'): portamento(v, info); break;
        case effect('H'): vibrato(v, info, 4); break;
        case effect('I'): tremor(v); break;
        case effect('J'): {  // arpeggio
            if (v.note == kNone) break;
            // Phases 0, 1 and 2 play the note raised by x, raised by y, and plain.
            const unsigned offset = v.arpeggio_phase == 0 ? info >> 4 : v.arpeggio_phase == 1 ? info & 15 : 0;
            v.arpeggio_phase = static_cast<uint8_t>((v.arpeggio_phase + 1) % 3);
            unsigned o = v.note >> 4, s = (v.note & 15) + offset;
            // Semitones past 11 go into the octave: 4Ah raised by 5 is semitone 15, so 53h. Above
            // octave 9 the period is left as it was.
            o += s / 12;
            s %= 12;
            if (o <= 9) set_period_from_note(v, period_numerator(static_cast<uint8_t>((o << 4) | s)));
            break;
        }
        case effect('K'):  // vibrato with H's memory, then the volume slide
            vibrato(v, v.memory[memory_slot(effect('H'))], 4);
            volume_slide(v, info);
            break;
        case effect('L'):  // portamento with G's memory, then the volume slide
            portamento(v, v.memory[memory_slot(effect('G'))]);
            volume_slide(v, info);
            break;
        case effect('Q'): retrigger(v); break;
        case effect('R'): {  // tremolo
            const int w = waveform(v.tremolo_waveform, v.tremolo_position);
            v.tremolo_position = static_cast<uint8_t>((v.tremolo_position + (info >> 4)) & 63);
            // Worked out from the base volume and not from the current one, so the swings do not
            // add up.
            v.volume = clamp_volume(v.base_volume + ((w * (info & 15)) >> 6));
            break;
        }
        case effect('S'): {
            const uint8_t sub = info >> 4;
            if (sub == 0xC) {
                if (--v.counter == 0) v.position = -1;
            } else if (sub == 0xD) {
                if (--v.counter == 0) install_delayed_note(index);
            }
            break;
        }
        case effect('U'): vibrato(v, info, 6); break;  // fine vibrato
        default: break;
    }
}
