#include "play/audio.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "pc/machine.h"

namespace {

// The output runs this far behind the machine, so that the resampler always has the card's
// next frame in hand.
constexpr uint64_t kDelayUs = 10000;
constexpr uint32_t bytes_of_ms(uint32_t ms) { return kAudioRate * 4 * ms / 1000; }

struct Audio {
    bool open = false;
    bool wav = false;
    SafeWrite wav_file;            // written under a fresh name, renamed over the target at the end
    std::vector<int16_t> wav_buffer;  // the header, then samples, written out a megabyte at a time
    uint32_t wav_frames = 0;
    bool wav_stream = false;  // on a descriptor of the caller's, left open at the end
    off_t wav_rewind = 0;     // where its header is rewritten at the end, or -1: written first
    bool device = false;
    bool device_running = false;  // unpaused
    uint64_t frames_out = 0;
    uint64_t start_us = 0;
    Resampler resampler;
    SafeWrite recording;      // the recording key's WAV file, while one runs
    bool recording_on = false;
    uint32_t recorded_frames = 0;
    std::vector<uint8_t> taken;
    std::vector<int16_t> gus, frames;
};
Audio g_audio;

void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void wav_header(uint8_t* h, uint32_t frames) {
    const uint8_t start[24] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0};
    std::memset(h, 0, 44);
    std::memcpy(h, start, sizeof start);
    put32(h + 4, 36 + frames * 4);
    put32(h + 24, kAudioRate);
    put32(h + 28, kAudioRate * 4);
    h[32] = 4;
    h[34] = 16;
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, frames * 4);
}

void wav_flush(Audio& a) {
    if (!a.wav_buffer.empty())
        safe_write_data(a.wav_file, reinterpret_cast<const uint8_t*>(a.wav_buffer.data()), a.wav_buffer.size() * sizeof(int16_t));
    a.wav_buffer.clear();
}

int16_t widen(uint8_t b) { return static_cast<int16_t>((b - 128) << 8); }

}  // namespace

void resampler_add_bytes(Resampler& r, const std::vector<uint8_t>& bytes, bool stereo) {
    const uint8_t* in = bytes.data();
    size_t count = bytes.size();
    if (!stereo) {
        r.odd = false;  // a mono piece has no pairs to keep
        const size_t at = r.pending.size();
        r.pending.resize(at + 2 * count);
        int16_t* out = r.pending.data() + at;
        for (size_t i = 0; i < count; ++i, out += 2) out[0] = out[1] = widen(in[i]);
        return;
    }
    const size_t frames = (count + (r.odd ? 1 : 0)) / 2;
    const size_t at = r.pending.size();
    r.pending.resize(at + 2 * frames);
    int16_t* out = r.pending.data() + at;
    if (r.odd && count) {
        // The pair the last piece began: its left byte held over, its right byte this one's first.
        out[0] = widen(r.odd_byte);
        out[1] = widen(in[0]);
        out += 2;
        ++in;
        --count;
        r.odd = false;
    }
    // Left and right bytes come in the order the frames take: one plain pass.
    const size_t whole = count & ~size_t{1};
    for (size_t i = 0; i < whole; ++i) out[i] = widen(in[i]);
    if (count & 1) {
        r.odd = true;
        r.odd_byte = in[count - 1];
    }
}

void resampler_add_frames(Resampler& r, const std::vector<int16_t>& frames) {
    r.pending.insert(r.pending.end(), frames.begin(), frames.end() - static_cast<std::ptrdiff_t>(frames.size() & 1));
}

void resample(Resampler& r, unsigned frames, std::vector<int16_t>& out) {
    // Input frames per output frame, 32.32.
    const uint64_t den = (r.rate_den ? r.rate_den : 1) * kAudioRate;
    const uint64_t step = (r.rate_num << 32) / den;
    // A card faster than 44.1 kHz can step the position past the frames held: those still to
    // come are skipped as they arrive, and until then nothing is available.
    const size_t held = r.pending.size() / 2;
    const size_t available = held > r.read ? held - r.read : 0;
    const int16_t* in = available ? r.pending.data() + 2 * r.read : nullptr;
    const size_t at = out.size();
    out.resize(at + 2 * size_t{frames});
    int16_t* o = out.data() + at;
    uint64_t position = r.position;
    // The frames that have both input frames they lie between; once one has not, the position
    // stands, so every later frame is short of them too: silence, and start afresh with the
    // next frames the card makes.
    unsigned ready = 0;
    if (available >= 2 && (position >> 32) <= available - 2) {
        const uint64_t last = ((uint64_t{available - 2} << 32) | 0xFFFFFFFFu) - position;  // room before the limit
        ready = step ? static_cast<unsigned>(std::min<uint64_t>(frames, last / step + 1)) : frames;
    }
    // Input frame by input frame: the frames made between two input frames share their values
    // and differences, read once.
    int16_t* const made_end = o + 2 * size_t{ready};
    while (o != made_end) {
        const int16_t* a = in + 2 * (position >> 32);
        const int64_t left = a[0], right = a[1], left_rise = a[2] - left, right_rise = a[3] - right;
        const uint64_t next = (position | 0xFFFFFFFFu) + 1;  // where the next input frame starts
        do {
            const int64_t t = static_cast<int64_t>((position >> 16) & 0xFFFF);
            o[0] = static_cast<int16_t>(left + ((left_rise * t) >> 16));
            o[1] = static_cast<int16_t>(right + ((right_rise * t) >> 16));
            o += 2;
            position += step;
        } while (position < next && o != made_end);
    }
    std::fill(o, o + 2 * size_t{frames - ready}, int16_t{0});
    r.position = position;
    r.read += r.position >> 32;
    r.position &= 0xFFFFFFFFu;
    if (r.read > 65536 || r.read >= held) {
        const size_t dropped = std::min(r.read, held);
        r.pending.erase(r.pending.begin(), r.pending.begin() + static_cast<std::ptrdiff_t>(2 * dropped));
        r.read -= dropped;
    }
}

bool audio_open(const std::string& wav_path, bool device, const char* program, std::string& error) {
    Audio& a = g_audio;
    a = Audio{};
    if (!wav_path.empty()) {
        if (!safe_write_begin(a.wav_file, wav_path)) return error = a.wav_file.error, false;
        a.wav = true;
        a.wav_buffer.resize(44 / sizeof(int16_t));
        wav_header(reinterpret_cast<uint8_t*>(a.wav_buffer.data()), 0);  // the lengths are written at the end
    }
    if (device) {
        std::string why;
        a.device = sound_device_open(why);
        if (!a.device && program) std::fprintf(stderr, "%s: no sound device (%s); going on without sound\n", program, why.c_str());
        if (!a.device && !program) error = why;
    }
    a.open = a.wav || a.device;
    a.start_us = pc_time_us();
    if (a.open) pc_sound_capture(true);
    return true;
}

bool audio_stream_rewritable(int fd) {
    struct stat st;
    const int flags = fcntl(fd, F_GETFL);
    // A file opened for appending takes every write at its end, a header rewritten too.
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && !(flags & O_APPEND) && lseek(fd, 0, SEEK_CUR) >= 0;
}

void audio_open_wav_stream(int fd, const std::string& name, uint32_t frames) {
    Audio& a = g_audio;
    a = Audio{};
    a.wav_file.fd = fd;
    a.wav_file.target = name;
    a.wav_stream = true;
    const bool rewritable = audio_stream_rewritable(fd);
    a.wav_rewind = rewritable ? lseek(fd, 0, SEEK_CUR) : -1;
    a.wav = true;
    a.wav_buffer.resize(44 / sizeof(int16_t));
    wav_header(reinterpret_cast<uint8_t*>(a.wav_buffer.data()), rewritable ? 0 : frames);
    a.open = true;
    a.start_us = pc_time_us();
    pc_sound_capture(true);
}

uint64_t audio_frames_by(uint64_t us) { return us < kDelayUs ? 0 : (us - kDelayUs) * kAudioRate / 1000000; }

uint64_t audio_time_for(uint64_t frames) { return kDelayUs + (frames * 1000000 + kAudioRate - 1) / kAudioRate; }

bool audio_device_open() { return g_audio.device; }

bool audio_device_running() { return g_audio.device && g_audio.device_running; }

void audio_keep_running() {
    Audio& a = g_audio;
    if (a.open) return;
    a.open = true;
    a.start_us = pc_time_us();
    pc_sound_capture(true);
}

bool audio_record_start(const std::string& path, std::string& error) {
    Audio& a = g_audio;
    if (a.recording_on) return error = "a recording is already running", false;
    audio_keep_running();
    a.recording = SafeWrite{};
    uint8_t h[44];
    wav_header(h, 0);
    if (!safe_write_begin(a.recording, path) || !safe_write_data(a.recording, h, sizeof h)) {
        error = a.recording.error;
        safe_write_abort(a.recording);
        return false;
    }
    a.recording_on = true;
    a.recorded_frames = 0;
    return true;
}

bool audio_record_stop(std::string& error) {
    Audio& a = g_audio;
    if (!a.recording_on) return error = "no recording is running", false;
    a.recording_on = false;
    uint8_t h[44];
    wav_header(h, a.recorded_frames);
    const bool ok = !a.recording.failed && pwrite(a.recording.fd, h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) &&
                    safe_write_commit(a.recording);
    if (!ok) {
        error = a.recording.error.empty() ? a.recording.target + ": " + std::strerror(errno) : a.recording.error;
        safe_write_abort(a.recording);
    }
    return ok;
}

bool audio_recording() { return g_audio.recording_on; }

void audio_pump() {
    Audio& a = g_audio;
    if (!a.open) return;
    if (pc_options().card == SoundCard::Gus) {
        a.gus.clear();
        pc_gus_take(a.gus);
        a.resampler.rate_num = 617400;
        a.resampler.rate_den = pc_gus_active_voices();
        resampler_add_frames(a.resampler, a.gus);
    } else {
        a.taken.clear();
        const bool stereo = pc_sound_take(a.taken);
        a.resampler.rate_num = 1000000;
        a.resampler.rate_den = uint64_t{pc_sound_byte_period_us()} * (stereo ? 2 : 1);
        resampler_add_bytes(a.resampler, a.taken, stereo);
    }
    const uint64_t now = pc_time_us() - a.start_us;
    if (now < kDelayUs) return;
    const uint64_t due = (now - kDelayUs) * kAudioRate / 1000000;
    if (due <= a.frames_out) return;
    const unsigned n = static_cast<unsigned>(std::min<uint64_t>(due - a.frames_out, kAudioRate));
    a.frames_out = due;
    // A WAV file being written takes the frames straight into its buffer; the recording and the
    // sound device take them from there.
    std::vector<int16_t>& made = a.wav ? a.wav_buffer : a.frames;
    if (!a.wav) a.frames.clear();
    const size_t from = made.size();
    resample(a.resampler, n, made);
    const int16_t* frames = made.data() + from;
    const auto bytes = static_cast<uint32_t>((made.size() - from) * sizeof(int16_t));
    if (a.wav) a.wav_frames += n;
    if (a.recording_on && a.recorded_frames < (1u << 30) / 4 - kAudioRate) {  // a WAV file stays under 1 GB
        safe_write_data(a.recording, reinterpret_cast<const uint8_t*>(frames), bytes);
        a.recorded_frames += n;
    }
    if (a.device) {
        const uint32_t queued = sound_device_queued();
        if (queued == 0 && a.device_running) {
            // Ran dry (the machine fell behind the wall clock): wait for a new cushion rather
            // than play each piece the moment it comes, with a gap after every one.
            sound_device_run(false);
            a.device_running = false;
        }
        const SoundDeviceLead lead = sound_device_lead();
        if (queued + bytes <= bytes_of_ms(lead.ceiling_ms)) sound_device_queue(frames, bytes);
        if (!a.device_running && sound_device_queued() >= bytes_of_ms(lead.cushion_ms)) {
            sound_device_run(true);
            a.device_running = true;
        }
    }
    if (a.wav && a.wav_buffer.size() >= (1u << 19)) wav_flush(a);
}

bool audio_close(std::string* error) {
    Audio& a = g_audio;
    bool written = true;
    if (a.wav) {
        wav_flush(a);
        uint8_t header[44];
        wav_header(header, a.wav_frames);
        const off_t at = a.wav_stream ? a.wav_rewind : 0;
        if (!a.wav_file.failed && at >= 0 && pwrite(a.wav_file.fd, header, sizeof header, at) != static_cast<ssize_t>(sizeof header)) {
            a.wav_file.failed = true;
            a.wav_file.error = a.wav_file.target + ": " + std::strerror(errno);
        }
        written = a.wav_stream ? !a.wav_file.failed : safe_write_commit(a.wav_file);
        if (!written && error) *error = a.wav_file.error;
        else if (!written) std::fprintf(stderr, "%s\n", a.wav_file.error.c_str());
    }
    if (a.device) sound_device_close();
    if (a.recording_on) {
        std::string error;
        if (!audio_record_stop(error)) std::fprintf(stderr, "qp67: the recording is lost: %s\n", error.c_str());
    }
    a = Audio{};
    return written;
}
