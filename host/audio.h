// The host's side of the sound cards: what the machine's Sound Blaster plays is resampled to
// 44,100 Hz 16-bit stereo and sent to the host's sound device (SDL audio), written to a WAV
// file, or both. The stream follows the machine's clock, so a headless run captures the same
// sound deterministically; the card's bytes are heard about 50 ms after they are played.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr unsigned kAudioRate = 44100;

// Turns the card's 8-bit unsigned bytes (mono, or pairs in stereo) into output frames.
struct Resampler {
    std::vector<uint8_t> pending;  // card bytes not yet consumed
    size_t read = 0;               // first unconsumed byte in `pending`
    uint64_t position = 0;         // 32.32 fixed point, in input frames past `read`
    bool stereo = false;
    unsigned byte_period_us = 46;
};
// Appends `frames` stereo frames to `out`; silence where the card has played nothing.
void resample(Resampler& r, unsigned frames, std::vector<int16_t>& out);

bool audio_open(const std::string& wav_path, bool device, std::string& error);
// Moves what the card has played up to the machine's present into the outputs.
void audio_pump();
void audio_close();
