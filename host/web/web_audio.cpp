// The browser front end's sound device: Web Audio. Each piece of the queue becomes an audio
// buffer scheduled right after the one before, so pieces join without gaps while the machine
// keeps pace. Browsers let sound start only after a user gesture: the page resumes the audio
// context on the first key or click, and until then what is queued waits (and the queue's
// ceiling drops the rest).
#include "host/audio.h"

#include <emscripten.h>

EM_JS(int, page_sound_open, (int rate), {
    var Ctx = window.AudioContext || window.webkitAudioContext;
    if (!Ctx) return 0;
    var s = {rate : rate, ctx : new Ctx(), end : 0, held : [], heldFrames : 0, running : false, framesIn : 0};
    s.gain = s.ctx.createGain();
    s.analyser = s.ctx.createAnalyser();
    s.analyser.fftSize = 2048;
    s.gain.connect(s.analyser);
    s.analyser.connect(s.ctx.destination);
    s.schedule = function(chunk) {
        var n = chunk.length / 2;
        var buffer = s.ctx.createBuffer(2, n, s.rate);
        var left = buffer.getChannelData(0), right = buffer.getChannelData(1);
        for (var i = 0; i < n; ++i) {
            left[i] = chunk[2 * i] / 32768;
            right[i] = chunk[2 * i + 1] / 32768;
        }
        var source = s.ctx.createBufferSource();
        source.buffer = buffer;
        source.connect(s.gain);
        var at = Math.max(s.end, s.ctx.currentTime);
        source.start(at);
        s.end = at + n / s.rate;
    };
    Module.qpSound = s;
    if (Module.qpSoundOpened) Module.qpSoundOpened(s);
    return 1;
});

EM_JS(double, page_sound_queued_frames, (), {
    var s = Module.qpSound;
    if (!s) return 0;
    return s.heldFrames + Math.max(0, s.end - s.ctx.currentTime) * s.rate;
});

EM_JS(void, page_sound_queue, (const int16_t* frames, int count), {
    var s = Module.qpSound;
    if (!s) return;
    var chunk = HEAP16.slice(frames >> 1, (frames >> 1) + 2 * count);
    s.framesIn += count;
    if (s.running) {
        s.schedule(chunk);
    } else {
        s.held.push(chunk);
        s.heldFrames += count;
    }
});

EM_JS(void, page_sound_run, (int on), {
    var s = Module.qpSound;
    if (!s) return;
    s.running = !!on;
    if (!on) return;
    s.end = s.ctx.currentTime;
    for (var i = 0; i < s.held.length; ++i) s.schedule(s.held[i]);
    s.held = [];
    s.heldFrames = 0;
});

EM_JS(void, page_sound_close, (), {
    var s = Module.qpSound;
    if (!s) return;
    s.ctx.close();
    Module.qpSound = null;
});

bool sound_device_open(std::string& why) {
    if (page_sound_open(static_cast<int>(kAudioRate))) return true;
    why = "this browser has no Web Audio";
    return false;
}

uint32_t sound_device_queued() { return static_cast<uint32_t>(page_sound_queued_frames()) * 4; }

void sound_device_queue(const int16_t* frames, uint32_t bytes) { page_sound_queue(frames, static_cast<int>(bytes / 4)); }

void sound_device_run(bool on) { page_sound_run(on ? 1 : 0); }

void sound_device_close() { page_sound_close(); }
