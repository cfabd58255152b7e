// What the player's machine asks of the program it runs in, as qpmake answers it. qpmake renders
// modules into WAV files and plays nothing aloud: it has no sound device. Nor can it lend the
// sample issue's own pieces to a program file that lacks them, since qpmake is what builds the
// sample issue; it reads program files with its own reader and never starts one as the reader
// does, so nothing asks it to.
#include "data/sample_pieces.h"
#include "play/audio.h"

bool sound_device_open(std::string& why) {
    why = "qpmake plays nothing aloud";
    return false;
}
uint32_t sound_device_queued() { return 0; }
void sound_device_queue(const int16_t*, uint32_t) {}
void sound_device_run(bool) {}
void sound_device_close() {}
SoundDeviceLead sound_device_lead() { return {30, 110}; }

void lend_sample_pieces(IssueData*, unsigned) {}
