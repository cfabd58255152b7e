// The browser front end's sound device: Web Audio. The machine's sound, a few frames from every
// wait, is gathered here into pieces of about 50 ms before the page sees it, and each piece
// becomes an audio buffer scheduled right after the one before, so they join without gaps while
// the machine keeps pace. The buffers play on the browser's audio thread, so what is scheduled
// plays on while the page is held up; the queue is kept 300 ms deep, so a page held up for 200 ms
// does not run it dry. Browsers let sound start only after a user gesture: the page resumes the
// audio context on the first key or click, and until then what is queued waits (and the queue's
// ceiling drops the rest). One audio context serves every start of the reader.
#include "play/audio.h"

#include <emscripten.h>

#include <vector>

EM_JS(int, page_sound_open, (int rate), {
    var Ctx = window.AudioContext || window.webkitAudioContext;
    if (!Ctx) return 0;
    // At the machine's own rate, so that no piece is resampled on its own.
    var ctx = Module.qpAudioContext;
    if (!ctx) {
        try { ctx = new Ctx({sampleRate : rate}); } catch (e) { ctx = new Ctx(); }
        Module.qpAudioContext = ctx;
    }
    // gaps: seconds of silence between pieces since the sound first ran (the queue ran dry).
    var s = {rate : rate, ctx : ctx, end : 0, held : [], heldFrames : 0, running : false, framesIn : 0,
             ran : false, gaps : 0, lastSound : -1e9};
    s.gain = ctx.createGain();
    s.gain.gain.value = Module.qpMuted ? 0 : 1;
    s.analyser = ctx.createAnalyser();
    s.analyser.fftSize = 2048;
    s.gain.connect(s.analyser);
    s.analyser.connect(ctx.destination);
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
        var now = s.ctx.currentTime;
        if (s.ran && s.ctx.state === 'running' && now > s.end) s.gaps += now - s.end;
        var at = Math.max(s.end, now);
        source.start(at);
        s.end = at + n / s.rate;
        s.ran = true;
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
    for (var i = 0; i < chunk.length; ++i) {
        if (chunk[i] !== 0) { s.lastSound = performance.now(); break; }
    }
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
    for (var i = 0; i < s.held.length; ++i) s.schedule(s.held[i]);
    s.held = [];
    s.heldFrames = 0;
});

// What is still scheduled falls silent at once: the pieces play into a gain node that is let go.
EM_JS(void, page_sound_close, (), {
    var s = Module.qpSound;
    if (!s) return;
    s.gain.disconnect();
    s.analyser.disconnect();
    Module.qpSound = null;
});

namespace {
// Pieces of at least this many frames reach the page; fewer, larger buffers cost the page and
// the audio thread less.
constexpr size_t kPieceFrames = 2048;
std::vector<int16_t> g_gathered;  // stereo frames not yet handed to the page

void hand_over() {
    if (g_gathered.empty()) return;
    page_sound_queue(g_gathered.data(), static_cast<int>(g_gathered.size() / 2));
    g_gathered.clear();
}
}  // namespace

bool sound_device_open(std::string& why) {
    g_gathered.clear();
    g_gathered.reserve(2 * kPieceFrames + 4096);
    if (page_sound_open(static_cast<int>(kAudioRate))) return true;
    why = "this browser has no Web Audio";
    return false;
}

uint32_t sound_device_queued() {
    return static_cast<uint32_t>(page_sound_queued_frames()) * 4 + static_cast<uint32_t>(g_gathered.size()) * 2;
}

void sound_device_queue(const int16_t* frames, uint32_t bytes) {
    g_gathered.insert(g_gathered.end(), frames, frames + bytes / 4 * 2);
    if (g_gathered.size() >= 2 * kPieceFrames) hand_over();
}

void sound_device_run(bool on) {
    if (on) hand_over();
    page_sound_run(on ? 1 : 0);
}

void sound_device_close() {
    g_gathered.clear();
    page_sound_close();
}

SoundDeviceLead sound_device_lead() { return {300, 400}; }
