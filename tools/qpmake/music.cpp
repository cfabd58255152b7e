#include "tools/qpmake/music.h"

#include <cmath>
#include <cstring>

#include "base/le.h"
#include "music/s3m_format.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Sample {
    std::string name;
    std::vector<uint8_t> data;  // unsigned 8-bit
    uint32_t loop_begin = 0, loop_end = 0;  // loop_end 0: one-shot
    uint8_t volume = 64;
};

// Maps -1..1 onto unsigned bytes around the centre 128: -1 gives 1, 0 gives 128, 1 gives 255.
// Values outside are clamped, since a plain cast would wrap a loud peak round to the opposite
// extreme.
uint8_t to_u8(double v) {
    int x = static_cast<int>(std::lround(v * 127.0)) + 128;
    return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
}

// One cycle of 32 samples plays C-4 at the standard rate of 8,363 Hz, so waves are built from
// cycles of 32.
Sample wave(const std::string& name, unsigned cycles, double (*shape)(double), double decay, bool loop, uint8_t volume) {
    Sample s;
    s.name = name;
    s.volume = volume;
    // Whole cycles only, so a looped wave ends where its next cycle begins and the seam makes no
    // click.
    const unsigned n = 32 * cycles;
    for (unsigned i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 32.0;
        // A looped wave keeps its level, as a fading one would jump back to full volume at each
        // repeat. A one-shot falls to exp(-decay): with decay 3 it ends near 5% of its start.
        const double env = loop ? 1.0 : std::exp(-decay * i / n);
        s.data.push_back(to_u8(0.8 * env * shape(t - std::floor(t))));
    }
    if (loop) {
        s.loop_begin = 0;
        s.loop_end = n;
    }
    return s;
}

double sine(double p) { return std::sin(2 * kPi * p); }
double soft(double p) { return 0.7 * std::sin(2 * kPi * p) + 0.3 * std::sin(4 * kPi * p); }
double triangle(double p) { return p < 0.5 ? 4 * p - 1 : 3 - 4 * p; }
// A pulse of 30% duty whose two levels balance, so that its mean is 0: a pulse of equal
// levels would carry a steady offset into the mix (the loudspeaker cone pushed aside).
double pulse(double p) { return p < 0.3 ? 1.0 : -0.3 / 0.7; }

// Noise mixed with a sine of `tone` Hz (at the standard rate), both under one decay. The
// generator's upper 16 bits are scaled to -1..1, as its low bits repeat after short periods. A
// tone of 0 makes the sine vanish and leaves noise alone at 0.7 of full level.
Sample noise(const std::string& name, unsigned length, double decay, uint32_t seed, double tone) {
    Sample s;
    s.name = name;
    uint32_t x = seed;
    for (unsigned i = 0; i < length; ++i) {
        x = x * 1664525u + 1013904223u;
        const double r = ((x >> 16) & 0xFFFF) / 32768.0 - 1.0;
        const double t = std::sin(2 * kPi * i * tone / 8363.0);
        s.data.push_back(to_u8(std::exp(-decay * i / length) * (0.7 * r + 0.3 * t)));
    }
    return s;
}

Sample kick() {
    Sample s;
    s.name = "kick";
    s.volume = 32;  // under the chords: at full volume its hits would take the mix past full scale
    double phase = 0;
    for (unsigned n = 0; n < 3000; ++n) {
        const double i = n;  // signed: a minus on the unsigned count would wrap, not negate
        const double f = 40 + 120 * std::exp(-i / 300.0);
        // The pitch falls from 160 Hz towards 40 Hz, so the phase is summed step by step;
        // multiplying the current frequency by the elapsed time would bend the sweep wrongly.
        phase += f / 8363.0;
        s.data.push_back(to_u8(std::exp(-i / 900.0) * std::sin(2 * kPi * phase)));
    }
    return s;
}

// The defaults mean an empty cell: 0xFF is no note, no volume or no command, and instrument 0 is
// none. write_s3m tests these same values to decide what to store.
struct Cell {
    uint8_t note = 0xFF, instrument = 0, volume = 0xFF, command = 0xFF, info = 0;
};
using Pattern = std::vector<std::vector<Cell>>;  // [row][channel]

// Packs the octave into the high four bits and the semitone into the low four. Division truncates
// towards zero, so negative values are rounded down by hand: -5 gives octave 4 - 16/12 = 3 and
// semitone -5 + 12 = 7, thus 37h; 14 gives 52h.
uint8_t note_of(int semitones_from_c4) {
    int octave = 4 + (semitones_from_c4 >= 0 ? semitones_from_c4 / 12 : -((11 - semitones_from_c4) / 12));
    int semitone = semitones_from_c4 - (octave - 4) * 12;
    return static_cast<uint8_t>(octave << 4 | semitone);
}

struct Song {
    uint8_t tempo, speed;
    std::vector<Sample> samples;
    std::vector<Pattern> patterns;
    std::vector<uint8_t> orders;
    unsigned channels;
};

// Takes an offset rather than a pointer, since the vector may move as it grows. The value is cut
// to 16 bits, so whatever is passed must fit.
void put16(std::vector<uint8_t>& v, size_t at, uint32_t x) { ::put16(&v[at], static_cast<uint16_t>(x)); }

// Lays out the header, orders, the two pointer tables, instruments, patterns and sample data in
// that order. Blocks that are pointed to start on multiples of 16, because the tables hold offset
// / 16 in 16 bits; this also keeps the offsets it can express below 1 MB. Each pattern must have
// 64 rows of at least `channels` cells.
std::vector<uint8_t> write_s3m(const Song& song, const char* title) {
    using namespace s3m;
    std::vector<uint8_t> m(kHeaderSize, 0);
    std::strncpy(reinterpret_cast<char*>(m.data()), title, 27);
    m[kEndMark] = kEndMarkByte;
    m[kType] = kModuleType;
    put16(m, kOrderCount, static_cast<uint32_t>(song.orders.size()));
    put16(m, kInstrumentCount, static_cast<uint32_t>(song.samples.size()));
    put16(m, kPatternCount, static_cast<uint32_t>(song.patterns.size()));
    put16(m, kTracker, 0x1320);  // made like Scream Tracker 3.20
    put16(m, kSampleFormat, kUnsignedSamples);
    std::memcpy(&m[kSignature], kModuleSignature, 4);
    m[kGlobalVolume] = 64;
    m[kInitialSpeed] = song.speed;
    m[kInitialTempo] = song.tempo;
    m[kMasterVolume] = 0x80 | 36;  // stereo, master volume 36: the loudest chords and drums together stay below the Sound Blasters' full scale
    // Used channels alternate between the left group (from 0) and the right group (from 8):
    // channels 0, 1, 2, 3 get 0, 8, 1, 9. The rest are marked unused.
    for (unsigned c = 0; c < 32; ++c)
        m[kChannelSettings + c] = c < song.channels ? static_cast<uint8_t>(c % 2 ? 8 + c / 2 : c / 2) : kChannelUnused;
    m.insert(m.end(), song.orders.begin(), song.orders.end());
    const size_t ins_table = m.size(), pat_table = ins_table + 2 * song.samples.size();
    m.resize(pat_table + 2 * song.patterns.size());
    // Offsets of the instrument headers, kept so that the sample pointers can be filled in by the
    // last loop, after the patterns have taken their space.
    std::vector<size_t> headers;
    for (size_t i = 0; i < song.samples.size(); ++i) {
        m.resize((m.size() + 15) & ~size_t{15});
        headers.push_back(m.size());
        put16(m, ins_table + 2 * i, static_cast<uint32_t>(m.size() / 16));
        m.resize(m.size() + kInstrumentSize, 0);
        const Sample& s = song.samples[i];
        // This pointer holds only until the vector next grows, so the fields below are written
        // before anything else is appended.
        uint8_t* h = &m[headers.back()];
        h[kInstrumentType] = kSampled;
        std::strncpy(reinterpret_cast<char*>(h + offsetof(Instrument, file_name)), s.name.c_str(), 12);
        put32(h + kLength, static_cast<uint32_t>(s.data.size()));
        put32(h + kLoopBegin, s.loop_begin);
        put32(h + kLoopEnd, s.loop_end);
        h[kVolume] = s.volume;
        h[kFlags] = s.loop_end ? kLoops : 0;
        put32(h + kC2spd, 8363);
        std::memcpy(h + kInstrumentName, s.name.c_str(), std::min<size_t>(s.name.size(), 27));
        std::memcpy(h + kInstrumentSignature, kSampleSignature, 4);
    }
    for (size_t p = 0; p < song.patterns.size(); ++p) {
        m.resize((m.size() + 15) & ~size_t{15});
        const size_t start = m.size();
        put16(m, pat_table + 2 * p, static_cast<uint32_t>(start / 16));
        // Room for the packed length, which is stored after the rows are written and counts these
        // two bytes as well.
        m.resize(m.size() + 2);
        for (unsigned row = 0; row < 64; ++row) {
            for (unsigned ch = 0; ch < song.channels; ++ch) {
                const Cell& c = song.patterns[p][row][ch];
                uint8_t flag = static_cast<uint8_t>(ch);
                if (c.note != 0xFF || c.instrument) flag |= kCellNote;
                if (c.volume != 0xFF) flag |= kCellVolume;
                if (c.command != 0xFF) flag |= kCellCommand;
                // An empty cell must be left out, not just to save space: on channel 0 its flag
                // byte would be 0, which is the mark that ends a row.
                if (flag == ch) continue;
                m.push_back(flag);
                // The parts follow the flag byte in a fixed order: note and instrument, volume,
                // command and its info. A reader finds them by the flag bits alone.
                if (flag & kCellNote) m.insert(m.end(), {c.note, c.instrument});
                if (flag & kCellVolume) m.push_back(c.volume);
                if (flag & kCellCommand) m.insert(m.end(), {c.command, c.info});
            }
            m.push_back(0);
        }
        put16(m, start, static_cast<uint32_t>(m.size() - start));
    }
    for (size_t i = 0; i < song.samples.size(); ++i) {
        m.resize((m.size() + 15) & ~size_t{15});
        put16(m, headers[i] + kSamplePointer, static_cast<uint32_t>(m.size() / 16));
        m.insert(m.end(), song.samples[i].data.begin(), song.samples[i].data.end());
    }
    return m;
}

// A song of `sections` patterns over a chord progression: pads, bass, a melody from the
// scale, drums. `bright` picks the livelier arrangement.
Song compose(bool bright) {
    Song s;
    s.tempo = bright ? 140 : 96;
    s.speed = 6;
    s.channels = 8;
    // The bell is 4,096 bytes: in pseudo-stereo its duplicate voice runs 1/64 of the sample
    // ahead, 64 bytes, two whole cycles of its wave, so the two sides ring in phase. At 3,072
    // bytes the 48 bytes were a cycle and a half: the sides cancelled in a mono sum and the bell
    // was gone from one loudspeaker. Its decay (4 over the 4,096 bytes) is the 3,072-byte
    // bell's, with a quieter tail.
    s.samples = {wave("pad", 64, soft, 0, true, 40), wave("bass", 16, triangle, 0, true, 56),
                 wave(bright ? "lead" : "bell", bright ? 16 : 128, bright ? pulse : sine, 4.0, bright, bright ? 44 : 60),
                 kick(), noise("hat", 900, 6.0, 7, 0), noise("snare", 2600, 4.0, 11, 180)};
    // Chords as semitones from C-4; each lasts a pattern's half.
    const std::vector<std::vector<int>> calm = {{-3, 0, 4}, {-7, -3, 0}, {-12, -8, -5}, {-5, -1, 2},
                                                {-10, -7, -3}, {-7, -3, 0}, {-5, -1, 2}, {-3, 0, 4}};
    const std::vector<std::vector<int>> lively = {{2, 5, 9}, {-2, 2, 5}, {-7, -3, 0}, {0, 4, 7},
                                                  {2, 5, 9}, {-5, -2, 2}, {-3, 1, 4}, {2, 5, 9}};
    const auto& chords = bright ? lively : calm;
    const int scale[] = {0, 2, 3, 5, 7, 8, 10, 12};
    uint32_t rng = bright ? 4242 : 1717;
    auto next = [&] { return rng = rng * 1103515245u + 12345u, (rng >> 16) & 0x7FFF; };
    const unsigned sections = 10;
    for (unsigned p = 0; p < sections; ++p) {
        Pattern pat(64, std::vector<Cell>(s.channels));
        for (unsigned half = 0; half < 2; ++half) {
            const auto& chord = chords[(p * 2 + half) % chords.size()];
            const unsigned r0 = half * 32;
            for (unsigned k = 0; k < 3; ++k) pat[r0][k] = {note_of(chord[k]), 1, static_cast<uint8_t>(p == 0 && half == 0 ? 16 : 40), 0xFF, 0};
            if (p == 0 && half == 0)
                for (unsigned k = 0; k < 3; ++k) pat[r0][k].command = 4, pat[r0][k].info = 0x20;  // a swell in
            for (unsigned r = 0; r < 32; r += bright ? 4 : 8)
                pat[r0 + r][3] = {note_of(chord[0] - 12 + ((r / 8) % 2 ? 7 : 0)), 2, 0xFF, 0xFF, 0};
        }
        if (p >= 1) {  // the melody enters after the first pattern
            int degree = 4;
            for (unsigned r = 0; r < 64; r += bright ? 2 : 4) {
                if (next() % 5 == 0) continue;
                degree += static_cast<int>(next() % 5) - 2;
                degree = degree < 0 ? 0 : degree > 7 ? 7 : degree;
                // The minor scale of each tune's chords: D minor for the bright, A minor for the calm.
                Cell c{note_of(scale[degree] + (bright ? 14 : 9)), 3, 0xFF, 0xFF, 0};
                if (bright && next() % 3 == 0) c.command = 10, c.info = 0x37;  // an arpeggio now and then
                pat[r][4] = c;
            }
        }
        for (unsigned r = 0; r < 64; ++r) {
            if (r % (bright ? 8 : 16) == 0 && p >= 2) pat[r][5] = {note_of(0), 4, 0xFF, 0xFF, 0};
            if (r % 4 == 2 && p >= 1) pat[r][6] = {note_of(12), 5, static_cast<uint8_t>(bright ? 40 : 24), 0xFF, 0};
            if (r % 16 == 8 && p >= 3) pat[r][7] = {note_of(0), 6, 0xFF, 0xFF, 0};
        }
        s.patterns.push_back(pat);
    }
    s.orders = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 2, 3, s3m::kOrderEnd};
    return s;
}

}  // namespace

// Leaves `out` untouched when the name is unknown.
bool make_module(const std::string& name, std::vector<uint8_t>& out) {
    if (name == "module-calm") out = write_s3m(compose(false), "Quiet Harbour");
    else if (name == "module-bright") out = write_s3m(compose(true), "Paper Kites");
    else return false;
    return true;
}
