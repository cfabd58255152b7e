// The window front end's sound device: an SDL audio device fed by its queue.
#include "play/audio.h"

#include <SDL.h>

namespace {

SDL_AudioDeviceID g_device = 0;
uint32_t g_buffer_frames = 0;  // what the device takes from the queue at a time

// The longest the reader's own thread may be held up (the window system, the disk, a busy
// machine) while the sound plays on without a gap; the browser's page keeps the same.
constexpr uint32_t kStallMs = 200;

}  // namespace

bool sound_device_open(std::string& why) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{}, have{};
        want.freq = kAudioRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        // About a twentieth of a second a buffer (the power of two SDL itself would choose;
        // SDL 2.26's dummy device never plays a queue in buffers of 2205), or whatever the
        // device would rather take: its thread wakes once a buffer rather than a hundred times
        // a second, and the queue's lead is made from the size it took.
        want.samples = 2048;
        g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
        g_buffer_frames = g_device ? have.samples : 0;
    }
    if (!g_device) why = SDL_GetError();
    return g_device != 0;
}

uint32_t sound_device_queued() { return g_device ? SDL_GetQueuedAudioSize(g_device) : 0; }

void sound_device_queue(const int16_t* frames, uint32_t bytes) {
    if (g_device) SDL_QueueAudio(g_device, frames, bytes);
}

void sound_device_run(bool on) {
    if (g_device) SDL_PauseAudioDevice(g_device, on ? 0 : 1);
}

void sound_device_close() {
    if (g_device) SDL_CloseAudioDevice(g_device);
    g_device = 0;
}

// The device takes a buffer at a time from the queue, so the queue is at its lowest a buffer
// below its cushion just before the device takes the next one, which must be there whole. So
// the cushion holds a stall, and two buffers, and a little for the device's own timing; the
// ceiling a buffer and a little more, so that a device slow to start drops nothing. With a
// buffer of 46 ms the sound is heard about 0.3 s after the card makes it.
SoundDeviceLead sound_device_lead() {
    const uint32_t buffer_ms = (g_buffer_frames * 1000 + kAudioRate - 1) / kAudioRate;
    const uint32_t cushion = kStallMs + 2 * buffer_ms + 10;
    return {cushion, cushion + buffer_ms + 100};
}
