// A module played through the reader's player on an emulated card, in a machine of its own:
// qpplay's playing and rendering, and the WAV files of qpmake export. The card's output goes
// through the host's audio path (play/audio.h); the song's end is found as its rows are read
// (song_end.h). The run is the same every time: it follows the machine's clock alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "play/song_end.h"

// A song that never comes back to a row it played stops after this long, unless told otherwise.
constexpr double kLongestSong = 1200;

// How a module is played.
struct CardRun {
    std::string card = "sb16";     // the emulated card, by its qpplay name (sb1, sb2, sbpro, sb16, gus)
    double seconds = -1;           // above 0: exactly this long, on past the song's end if it is shorter
    double longest = kLongestSong; // otherwise to the song's end, and cut here if none comes first
    bool trace = false;            // print a line per row read on standard output
};

// What the playing shows: the rows as they are read, the song's end as it is found.
struct Watch {
    SongEnd end;
    double now = 0;          // song time of the row being read
    double ended_at = -1;    // when the song came back to a row it had played
    bool trace = false;
    bool machine_clock = false;
    uint64_t start_us = 0;   // the machine's time at the song's start
    int order = 0;
    unsigned pattern = 0, row = 0;
};
extern Watch watch;

// A fresh watch, hooked to the sequencer's rows.
void watch_reset(bool trace);

// The module on a fresh machine, the player started on the card as the reader starts it. False,
// with the reason, when the machine does not start or the player finds no card.
bool card_start(const std::vector<uint8_t>& bytes, const CardRun& run, std::string& error);
// Stops the player and shuts the machine down (nothing when none runs).
void card_stop();
// The song time the machine has played since card_start.
double played_seconds();
// The machine's time at which the module stops: exactly the cut's frames are made; or the song
// plays to its end once that is found; or, with no end within `longest`, it is cut there as a
// cut of that length would be.
uint64_t end_us(const CardRun& run);
// One step of the machine, at most 10 ms, towards `to` and never past the end; false once the
// module is at its end. The host's audio outputs take what the card played when `heard`.
bool card_step(const CardRun& run, uint64_t to, bool heard);

// Whether the player takes `bytes` as an S3M module.
bool playable_module(const std::vector<uint8_t>& bytes);

// The whole module rendered as qpplay --wav renders it: a WAV file of 16-bit stereo at 44,100 Hz
// at `path`, written under a fresh temporary name and put in place at the end. False with a
// one-line reason (nothing is left at `path` then).
bool render_wav(const std::vector<uint8_t>& bytes, const CardRun& run, const std::string& path, std::string& error);
