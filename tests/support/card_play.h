// A small module played on an emulated card as the reader plays it, and what the card made:
// the Sound Blaster's bytes or the UltraSound's 16-bit frames, with the times at which two
// such renderings part and meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/machine.h"
#include "tests/support/s3m_builder.h"

extern const SoundCard kCards[3];  // the mono Sound Blaster 1.x, the Sound Blaster 16, the UltraSound
const char* card_name(SoundCard c);

// What a card played in the `ms` milliseconds after a module was started as the reader starts
// it (the song may have begun while starting took its time), as the card's own samples (the
// Sound Blaster's bytes, in pairs left then right in stereo; the UltraSound's 16-bit frames,
// left then right), and how many of them make a millisecond.
struct Played {
    std::vector<int> samples;
    double per_ms = 0;
};

// Calls `each_ms` after every emulated millisecond, while the module plays (nullptr: nothing).
Played play(SoundCard c, const S3mLayout& layout, unsigned ms, void (*each_ms)() = nullptr);

// The first millisecond at which two renderings differ, and the first from which on they agree.
double first_difference_ms(const Played& a, const Played& b);
double agree_from_ms(const Played& a, const Played& b);
// The first millisecond at which the sound changes, and the last.
double first_sound_ms(const Played& a);
double last_sound_ms(const Played& a);

// What the Sound Blaster's mixer makes of `module` from its start, block by block, less the
// bytes each block leaves unplayed (as `song.output_mode` is now), `size` bytes of it: what a
// card that played every block in turn gave out.
std::vector<uint8_t> mixer_bytes(const std::vector<uint8_t>& module, size_t size);
