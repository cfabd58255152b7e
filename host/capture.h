// The window's capture keys: a PNG of the screen and a WAV recording of the sound, written
// into the save folder under time-stamped names.
#pragma once

#include <string>

// A name in `folder` for a new capture: qp67-YYYYMMDD-HHMMSS.EXT by the local time, with -2,
// -3 ... added when that name is taken.
std::string capture_name(const std::string& folder, const char* ext);
// The screen as it is now, into a new PNG file in the save folder. On success `message` says
// where; else why not.
bool capture_screenshot(std::string& message);
// Starts a recording into a new WAV file in the save folder, or stops the one running.
bool capture_recording_toggle(std::string& message);
