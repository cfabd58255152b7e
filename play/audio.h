// The audio path of the sound cards: what the machine's Sound Blaster plays, or what the
// Gravis UltraSound's synthesiser makes, is resampled to 44,100 Hz 16-bit stereo and sent to
// the sound device its front end gives (SDL audio, Web Audio), written to a WAV file, or both. The stream follows the
// machine's clock, so a headless run captures the same sound deterministically; the device
// keeps enough queued that the front end may be held up for 200 ms without a gap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr unsigned kAudioRate = 44100;

// Turns a card's output, at its own rate, into output frames.
struct Resampler {
    std::vector<int16_t> pending;  // stereo frames (left, right) not yet consumed
    size_t read = 0;               // first unconsumed frame in `pending`
    uint64_t position = 0;         // 32.32 fixed point, in input frames past `read`
    uint64_t rate_num = 22050;     // input frames a second: rate_num / rate_den
    uint64_t rate_den = 1;
    bool odd = false;         // a stereo piece ended inside a pair: its left byte waits here
    uint8_t odd_byte = 0x80;
};
// The Sound Blaster's 8-bit unsigned bytes, mono or interleaved pairs, as frames. The card's
// output is taken in pieces of whatever its clock played; a stereo piece may end inside a pair,
// and its last byte then begins the next piece's first frame, so left stays left.
void resampler_add_bytes(Resampler& r, const std::vector<uint8_t>& bytes, bool stereo);
void resampler_add_frames(Resampler& r, const std::vector<int16_t>& frames);
// Appends `frames` stereo frames to `out`; silence where the card has made nothing.
void resample(Resampler& r, unsigned frames, std::vector<int16_t>& out);

// Opens the WAV file (when a path is given) and the sound device (when asked for). Without a
// sound device it says so on standard error, after `program`'s name, and goes on without one;
// with no `program` it says nothing and leaves the reason in `error` for the caller to say.
bool audio_open(const std::string& wav_path, bool device, const char* program, std::string& error);
// Opens a WAV file on a descriptor already open (standard output), named `name` in messages.
// Where the descriptor can be rewritten at the WAV's start (a regular file not opened for
// appending), the lengths are written there at the end, as for a file; otherwise (a pipe) the
// header goes out first and gives `frames`, the length the caller is to make.
void audio_open_wav_stream(int fd, const std::string& name, uint32_t frames);
bool audio_stream_rewritable(int fd);
// The frames the outputs have been given once the machine has run `us` microseconds past
// audio_open, and the least such time by which they have been given `frames`.
uint64_t audio_frames_by(uint64_t us);
uint64_t audio_time_for(uint64_t frames);
bool audio_device_open();
// The device plays what is queued: it has had its cushion since it opened or last ran dry.
bool audio_device_running();
// Keeps the card's output flowing even without a device or a WAV file, so that a recording can
// be started at any moment (the window's recording key).
void audio_keep_running();
// Starts writing what is heard from now on into a new WAV file at `path` (written through a
// fresh temporary file, which becomes `path` when the recording stops); false with a reason.
bool audio_record_start(const std::string& path, std::string& error);
// Ends the recording and puts its file in place; false with a reason (nothing is left then).
bool audio_record_stop(std::string& error);
bool audio_recording();
// The host's sound device, which each front end provides (SDL audio in the window, Web Audio in
// a browser): 44,100 Hz 16-bit stereo frames played from a queue that starts paused.
bool sound_device_open(std::string& why);
uint32_t sound_device_queued();  // bytes queued and not yet played
void sound_device_queue(const int16_t* frames, uint32_t bytes);
void sound_device_run(bool on);  // plays the queue, or holds it
void sound_device_close();
// How far ahead of what it plays the device is fed: it starts (and, after running dry, starts
// again) once `cushion_ms` is queued, and a piece that would take the queue past `ceiling_ms` is
// dropped. Both front ends keep a stall of 200 ms and the device's own buffers (the window's
// device takes what its buffer size asks; a browser's page schedules pieces ahead).
struct SoundDeviceLead {
    uint32_t cushion_ms, ceiling_ms;
};
SoundDeviceLead sound_device_lead();

// Moves what the card has played up to the machine's present into the outputs.
void audio_pump();
// Closes the outputs; false when the WAV file could not be written in full, with the reason in
// `error` when one is given, else on standard error.
bool audio_close(std::string* error = nullptr);
