// An X server of a test's own (Xvfb) on a display it picks itself, with no window manager, and
// what the server itself says of a window: an oracle for the window front end that does not
// go through SDL.
#pragma once

#include <ostream>
#include <string>
#include <sys/types.h>

struct Geometry {
    int x = -1, y = -1, w = 0, h = 0;
    bool operator==(const Geometry&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Geometry& g);

struct BareXServer {
    pid_t pid = -1;
    std::string display;   // ":N" once started
    void* connection = nullptr;
    std::string error;     // why the server did not start, when Xvfb is there but failed
    // Starts Xvfb with one screen ("1600x1200x24") and returns once it takes clients; false
    // when there is no Xvfb (`error` empty) or when it ended before that (`error` says how).
    bool start(const char* screen);
    // The test's own connection to the server.
    bool connect();
    // The place and size of the mapped top-level window whose title starts with `title`, as
    // the server has it; a Geometry of zero size when there is none.
    Geometry geometry_of(const std::string& title);
    ~BareXServer();
};
