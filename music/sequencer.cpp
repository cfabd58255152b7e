// The sequencer: song start, tick boundaries, the reading of rows with the commands' memories,
// and pitch. The commands' own row and tick actions are in effects.cpp.
#include "music/sequencer.h"

#include <cstdint>
#include <cstring>

#include "music/card.h"
#include "music/effects.h"
#include "music/s3m.h"
#include "music/s3m_format.h"
#include "music/sb_mix.h"

Song song;
Voice voices[kVoices];
void (*on_row_read)(int order_position, unsigned pattern, unsigned row) = nullptr;

namespace {

constexpr uint16_t kPeriods[12] = {1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 907};
uint32_t numerators[10][12];

// What a note delay holds back: the voice as the cell would have left it.
Voice delayed[kVoices];

unsigned channel_of(unsigned voice) { return song.output_mode == 0 ? voice : voice / 2; }

// The memory rule: a 0 takes the command's last info; H, R and U keep their speed nibble too.
uint8_t remember(Voice& v, uint8_t command, uint8_t info) {
    using s3m::effect;
    const unsigned slot = memory_slot(command);
    switch (command) {
        case effect('D'): case effect('E'): case effect('F'): case effect('G'): case effect('I'): case effect('J'):
        case effect('K'): case effect('L'): case effect('Q'):
            if (info == 0) info = v.memory[slot];
            break;
        case effect('H'): case effect('R'): case effect('U'):
            if (info == 0) info = v.memory[slot];
            else if ((info >> 4) == 0) info = static_cast<uint8_t>((v.memory[slot] & 0xF0) | info);
            break;
        default: break;
    }
    v.memory[slot] = info;
    return info;
}

void take_instrument(Voice& v, uint8_t ins) {
    if (ins == 0 || ins == kNone || ins == v.instrument) return;
    v.instrument = ins;
    const uint32_t h = instrument_header(ins);
    if (!h) {  // an instrument the module does not have: the voice has nothing to play
        v.sample = 0;
        v.sample_end = 0;
        v.loop_length = 0;
        v.loop = 0;
        v.default_volume = 0;
        return;
    }
    const uint32_t length = module_u32(h + s3m::kLength), begin = module_u32(h + s3m::kLoopBegin),
                   end = module_u32(h + s3m::kLoopEnd);
    // On the Gravis UltraSound the loader wrote the sample's card address over the header.
    v.sample = card.type == kCardGus ? module_u32(h + s3m::kCardAddress) : sample_offset(h);
    v.loop = module_u8(h + s3m::kFlags) & s3m::kLoops;
    // A loop whose begin is not below its end plays once, as a sample without a loop: to its
    // length, not to the loop's end.
    if (v.loop && begin >= end) v.loop = 0;
    v.sample_end = v.loop ? (length < end ? length : end) : length;
    // A loop that begins at or past the sample's end has nothing to repeat: the sample plays once.
    if (v.loop && begin >= v.sample_end) v.loop = 0;
    v.loop_length = v.loop ? v.sample_end - begin : 0;
    v.default_volume = module_u8(h + s3m::kVolume) > 64 ? 64 : module_u8(h + s3m::kVolume);
    v.c2spd = module_u16(h + s3m::kC2spd);
}

// Reads row `row` for one voice. The row is fixed for the whole row's reading: a B or C in an
// earlier voice changes the song's row for what follows, not the cells this row reads.
void read_row(unsigned voice_index, uint8_t row) {
    Voice& v = voices[voice_index];
    const uint8_t* c = cell(channel_of(voice_index), row < kRows ? row : 0);
    const uint8_t note = c[0], ins = c[1], vol = c[2], command = c[3], info = c[4];
    const bool note_delay = command == s3m::effect('S') && (info >> 4) == 0xD;
    // A note that a retrigger or a note delay started in this boundary's tick pass has not been
    // played yet on the Gravis UltraSound, which starts notes only from this mark: it stays.
    const uint8_t pending = (v.events & kNoteStarted) ? v.events & (kNoteStarted | kPositionSet) : 0;
    v.events = 0;
    v.delayed_note = false;
    Voice before = v;  // what keeps sounding through a note delay
    v.effect = 0;
    bool skip_to_command = false;
    if (note != kNone) {
        if (note >= 0x9C) {
            v.position = -1;
            v.note = kNone;
            skip_to_command = true;
        } else {
            v.glissando_note = v.note;
            v.note = note;
            v.events |= kNoteStarted;
        }
    }
    if (!skip_to_command) {
        if (!(v.events & kNoteStarted) && ins != kNone && ins == v.instrument) {
            v.volume = v.default_volume;
        } else if ((v.events & kNoteStarted) || ins != kNone) {
            uint8_t take = ins == kNone ? v.instrument : ins;
            // An instrument on a voice that never had a note stays silent: it has no pitch.
            if (v.note != kNone) v.events |= kNoteStarted;
            take_instrument(v, take);
        }
        if (vol != kNone) {
            v.volume = v.base_volume = vol > 64 ? 64 : vol;
        } else if (ins != kNone && (v.events & kNoteStarted)) {
            v.volume = v.base_volume = v.default_volume;
        }
        if (v.events & kNoteStarted) {
            if (command == s3m::effect('G') && v.period > 1) v.events |= kPortamento;
            else v.position = 0;
            v.fraction = 0;
        }
    }
    if (command != kNone && command >= s3m::effect('A') && command <= s3m::effect('Z')) {
        v.effect = command;
        v.info = remember(v, command, info);
        row_action(voice_index);
    }
    const uint32_t num = v.note != kNone ? period_numerator(v.note) : 0;
    if (note_delay) {
        // Nothing here: the delayed note sets its period when it starts.
    } else if (command == s3m::effect('G')) {
        if (v.period > 1) {
            if (num) v.target = static_cast<uint16_t>(num / (v.c2spd ? v.c2spd : 1));
            if (v.glissando) glissando_step(v);
        } else if (num) {
            set_period_from_note(v, num);
            v.target = v.period;
        }
    } else if ((v.events & kNoteStarted) && num) {
        set_period_from_note(v, num);
    }
    // The duplicate's offset goes with a sample started afresh or set by an offset: a tone
    // portamento's note keeps the sounding sample where it is, as on the Gravis UltraSound,
    // whose card voice it does not touch. Moving it on would make the duplicate's side jump by
    // 1/64 of the sample at every such note, a click on the Sound Blaster alone.
    const bool fresh = (v.events & kNoteStarted) && !(v.events & kPortamento);
    if ((v.setting & kDuplicateVoice) && (fresh || (v.events & kPositionSet)) && v.position != -1) {
        // A hostile sample end can carry the position past what 32 bits hold: that is past
        // every sample there can be, so the duplicate is silent.
        const int64_t moved = int64_t{v.position} + (v.sample_end >> 6);
        v.position = moved > INT32_MAX ? -1 : static_cast<int32_t>(moved);
        v.events |= kPositionSet;
    }
    if (note_delay) {
        // The cell's note waits for the counter: the voice goes on as it was, and the new state
        // is installed when the delay ends.
        delayed[voice_index] = v;
        const uint8_t effect = v.effect, kept_info = v.info, counter = v.counter;
        uint8_t memory[26];
        std::memcpy(memory, v.memory, sizeof memory);
        v = before;
        v.effect = effect;
        v.info = kept_info;
        v.counter = counter;
        std::memcpy(v.memory, memory, sizeof memory);
        v.events = 0;
        // Whatever the cell holds waits: a note, a note-off, a volume or an instrument alone.
        v.delayed_note = note != kNone || ins != kNone || vol != kNone;
    }
    if (pending && !(v.events & kNoteStarted)) v.events = static_cast<uint8_t>((v.events | pending) & ~kPortamento);
}

void advance_order() {
    const unsigned count = order_count();
    for (unsigned attempts = 0;; ++attempts) {
        if (attempts > 2 * count + 2) {  // no order entry names a pattern: silence
            unpack_pattern(0xFFFF);
            return;
        }
        ++song.order_position;
        if (song.order_position >= static_cast<int>(count)) {
            song.order_position = -1;
            continue;
        }
        uint8_t entry = order_entry(static_cast<unsigned>(song.order_position));
        if (entry == s3m::kOrderEnd) {
            if (song.order_position != 0) {
                song.order_position = -1;
                continue;
            }
            entry = 0;
        }
        if (entry == s3m::kOrderSkip || entry >= pattern_count()) continue;  // skip markers and missing patterns
        song.pattern = entry;
        unpack_pattern(entry);
        return;
    }
}

}  // namespace

void sequencer_reset() {
    song = Song{};
    for (Voice& v : voices) v = Voice{};
    on_row_read = nullptr;
    std::memset(numerators, 0, sizeof numerators);
    for (Voice& v : delayed) v = Voice{};
}

void build_period_table() {
    for (unsigned o = 0; o < 10; ++o)
        for (unsigned s = 0; s < 12; ++s) numerators[o][s] = ((uint32_t{kPeriods[s]} * 8363) * 16) >> o;
}

uint32_t period_numerator(uint8_t note) {
    const unsigned o = note >> 4, s = note & 15;
    if (o > 9 || s > 11) return 0;
    return numerators[o][s];
}

void set_frequency(Voice& v, uint16_t period) {
    const uint32_t p = period ? period : 1;
    v.frequency = 14317056u / p;
    const uint32_t rate = song.mixing_rate ? song.mixing_rate : 1;
    v.step = ((v.frequency / rate) << 16) | static_cast<uint32_t>((uint64_t{v.frequency % rate} << 16) / rate);
}

void set_period_from_note(Voice& v, uint32_t numerator) {
    uint32_t p = numerator / (v.c2spd ? v.c2spd : 1);
    if (p < 1) p = 1;
    if (p > 65535) p = 65535;
    v.period = static_cast<uint16_t>(p);
    set_frequency(v, v.period);
}

double tick_seconds() { return 2.5 / (song.tempo ? song.tempo : 125); }

void start_song() {
    build_period_table();
    // Global volumes run from 0 to 64, as for command V. A larger header value would wrap the
    // UltraSound's scaled volumes past 16 bits (a loud voice turning quiet) and overdrive the
    // Sound Blaster's output table.
    const uint8_t global = module_u8(s3m::kGlobalVolume);
    song.global_volume = song.initial_global_volume = global > 64 ? 64 : global;
    song.table_volume = song.global_volume;  // the player builds the output table for it
    song.speed = module_u8(s3m::kInitialSpeed);
    song.tempo = module_u8(s3m::kInitialTempo) ? module_u8(s3m::kInitialTempo) : 125;  // tempo 0 is refused
    song.master_volume = module_u8(s3m::kMasterVolume) & 0x7F;
    song.samples_per_tick = (uint32_t{song.mixing_rate} * 5) / (uint32_t{song.tempo} * 2);
    song.voice_count = 0;
    song.row = kRowStart;
    song.order_position = -1;
    song.rows_read = 0;
    song.loop_row_seen = ~0u;
    const bool stereo = song.output_mode != 0;
    unsigned v = 0;
    for (unsigned k = 0; k < 32 && v < kVoices; ++k) {
        Voice fresh{};
        fresh.setting = module_u8(s3m::kChannelSettings + k);
        if (fresh.setting != s3m::kChannelUnused) ++song.voice_count;
        voices[v] = fresh;
        delayed[v] = fresh;
        if (stereo) {
            voices[v].pan = 15;
            voices[v + 1] = voices[v];
            voices[v + 1].setting |= kDuplicateVoice;
            voices[v + 1].pan = 0;
            delayed[v + 1] = voices[v + 1];
            v += 2;
        } else {
            v += 1;
        }
    }
    if (stereo) song.voice_count = static_cast<uint8_t>(song.voice_count * 2 > kVoices ? kVoices : song.voice_count * 2);
}

void install_delayed_note(unsigned voice_index) {
    Voice& v = voices[voice_index];
    if (!v.delayed_note) return;
    v.delayed_note = false;
    const Voice& d = delayed[voice_index];
    if (!(d.events & kNoteStarted)) {
        // No new note: the sounding one goes on from where it is. A note-off stops it; a volume
        // or an instrument alone changes the volume (and the instrument a silent voice holds).
        if (d.position == -1) v.position = -1;
        v.note = d.note;
        v.volume = d.volume;
        v.base_volume = d.base_volume;
        v.instrument = d.instrument;
        v.sample = d.sample;
        v.sample_end = d.sample_end;
        v.loop = d.loop;
        v.loop_length = d.loop_length;
        v.default_volume = d.default_volume;
        v.c2spd = d.c2spd;
        return;
    }
    const uint8_t effect = v.effect, info = v.info;
    uint8_t memory[26];
    std::memcpy(memory, v.memory, sizeof memory);
    v = d;
    v.effect = effect;
    v.info = info;
    std::memcpy(v.memory, memory, sizeof memory);
    v.delayed_note = false;
    if (v.note != kNone) set_period_from_note(v, period_numerator(v.note));
    v.events |= kNoteStarted;
}

void tick_boundary() {
    song.samples_to_tick = song.samples_per_tick;
    for (unsigned i = 0; i < song.voice_count; ++i) {
        if (voices[i].effect) tick_action(i);
    }
    if (--song.tick_counter != 0) return;
    if (song.row == kRowJump) {
        advance_order();
        song.row = 0;
    } else {
        ++song.row;
        if (song.row >= kRows) {
            advance_order();
            song.row = 0;
        }
    }
    song.break_flag = false;
    if (song.pattern_delay != 0) {
        --song.row;
        --song.pattern_delay;
    } else {
        if (on_row_read) on_row_read(song.order_position, song.pattern, song.row);
        ++song.rows_read;
        const uint8_t row = song.row;
        for (unsigned i = 0; i < song.voice_count; ++i) read_row(i, row);
    }
    // The output table follows every change of the global volume, back to the header's too.
    if (song.global_volume != song.table_volume) {
        build_output_table();
        song.table_volume = song.global_volume;
    }
    if (song.break_flag) advance_order();
    song.tick_counter = song.speed;
}

// The first step of a song: order 0 is loaded and the first tick boundary reads row 0. Only the
// first call after a song start does anything.
void song_first_step() {
    if (song.row == kRowStart) {
        advance_order();
        song.row = 0xFF;  // the next row read is row 0
        song.tick_counter = 1;
        song.samples_to_tick = 0;
    }
}
