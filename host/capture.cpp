/*
 * Answers the capture keys by joining the emulated machine's state to the host's file writers. The
 * screenshot renders the video memory afresh into its own frame and encodes that, while the
 * recording is a toggle whose state lives in the audio code. Both build their path through the
 * same naming routine and return their outcome as a message.
 */
#include "host/capture.h"

#include <ctime>
#include <sys/stat.h>

#include "play/audio.h"
#include "host/png.h"
#include "pc/bios_data.h"
#include "pc/machine.h"
#include "pc/render.h"

std::string capture_name(const std::string& folder, const char* ext) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "qp67-%Y%m%d-%H%M%S", &local);
    for (unsigned n = 1;; ++n) {
        const std::string path = folder + "/" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + "." + ext;
        struct stat st;
        // lstat looks at the name itself, so even a dangling link counts as taken.
        if (lstat(path.c_str(), &st) != 0) return path;
    }
}

bool capture_screenshot(std::string& message) {
    Frame frame;
    const Vga& v = pc_vga();
    // Blinking applies to text mode 3 only and flips every 267 ms of machine time: at 300,000 us
    // the quotient is 1, odd, so true.
    const bool blink = v.mode == 3 && (pc_time_us() / 267000) % 2;
    render_frame(v, pc_text_memory(), pc_peek(kBiosCursorColumn), pc_peek(kBiosCursorRow), blink, frame);
    const std::string path = capture_name(pc_options().folder, "png");
    std::string error;
    if (!write_png(path, frame, error)) {
        message = "no screenshot: " + error;
        return false;
    }
    message = "screenshot " + path;
    return true;
}

bool capture_recording_toggle(std::string& message) {
    std::string error;
    if (audio_recording()) {
        if (!audio_record_stop(error)) {
            message = "the recording is lost: " + error;
            return false;
        }
        message = "recording stopped";
        return true;
    }
    const std::string path = capture_name(pc_options().folder, "wav");
    if (!audio_record_start(path, error)) {
        message = "no recording: " + error;
        return false;
    }
    message = "recording the sound into " + path + " (Ctrl+F6 again stops it)";
    return true;
}
