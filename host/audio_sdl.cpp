// The window front end's sound device: an SDL audio device fed by its queue.
#include "play/audio.h"

#include <SDL.h>

namespace {

SDL_AudioDeviceID g_device = 0;

}  // namespace

bool sound_device_open(std::string& why) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{}, have{};
        want.freq = kAudioRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 441;  // 10 ms a buffer
        g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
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

// Heard about 40 ms after the card makes it, and never more than 120 ms.
SoundDeviceLead sound_device_lead() { return {30, 110}; }
