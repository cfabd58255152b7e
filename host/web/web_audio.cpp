// The browser front end's sound device: Web Audio. The queue's pieces are gathered into audio
// buffers of about 50 ms, each scheduled right after the one before, so they join without gaps
// while the machine keeps pace. The buffers play on the browser's audio thread, so what is scheduled plays on
// while the page is held up; the queue is kept 300 ms deep, so a page held up
// for 200 ms does not run it dry. Browsers let sound start only after a user gesture: the page
// resumes the audio context on the first key or click, and until then what is queued waits (and
// the queue's ceiling drops the rest). One audio context serves every start of the reader.
#include "host/audio.h"

#include <emscripten.h>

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
             ran : false, gaps : 0, lastSound : -1e9, gathered : [], gatheredFrames : 0};
    s.gain = ctx.createGain();
    s.gain.gain.value = Module.qpMuted ? 0 : 1;
    s.analyser = ctx.createAnalyser();
    s.analyser.fftSize = 2048;
    s.gain.connect(s.analyser);
    s.analyser.connect(ctx.destination);
    // Pieces of at least this many frames reach the graph; fewer, larger buffers cost the page
    // and the audio thread less.
    s.piece = 2048;
    s.flush = function() {
        if (!s.gatheredFrames) return;
        var chunk = s.gathered.length == 1 ? s.gathered[0] : new Int16Array(2 * s.gatheredFrames);
        if (s.gathered.length > 1) {
            var at = 0;
            for (var i = 0; i < s.gathered.length; ++i) { chunk.set(s.gathered[i], at); at += s.gathered[i].length; }
        }
        s.gathered = [];
        s.gatheredFrames = 0;
        s.schedule(chunk);
    };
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
    return s.heldFrames + s.gatheredFrames + Math.max(0, s.end - s.ctx.currentTime) * s.rate;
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
        s.gathered.push(chunk);
        s.gatheredFrames += count;
        if (s.gatheredFrames >= s.piece) s.flush();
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
    s.flush();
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

bool sound_device_open(std::string& why) {
    if (page_sound_open(static_cast<int>(kAudioRate))) return true;
    why = "this browser has no Web Audio";
    return false;
}

uint32_t sound_device_queued() { return static_cast<uint32_t>(page_sound_queued_frames()) * 4; }

void sound_device_queue(const int16_t* frames, uint32_t bytes) { page_sound_queue(frames, static_cast<int>(bytes / 4)); }

void sound_device_run(bool on) { page_sound_run(on ? 1 : 0); }

void sound_device_close() { page_sound_close(); }

SoundDeviceLead sound_device_lead() { return {300, 400}; }
