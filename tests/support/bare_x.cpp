/*
 * Runs a private Xvfb process and asks it, over a plain Xlib connection, where a window sits. The
 * calls build on each other: start stores the display name, connect opens it, and geometry_of
 * queries through that connection. The destructor undoes both, connection first and server second.
 */
#include "tests/support/bare_x.h"

#ifdef QP_HAVE_X11
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

std::ostream& operator<<(std::ostream& o, const Geometry& g) { return o << g.w << "x" << g.h << "+" << g.x << "+" << g.y; }

bool BareXServer::start(const char* screen) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        // The child inherits the pipe's write end across the exec, so passing its number as text
        // is enough for Xvfb to report back.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", nullptr);
        // Reached when the exec fails; the exit closes the child's write end, so the parent reads
        // end of file and start returns false.
        _exit(127);
    }
    // With this copy left open, the read below would wait forever on a server that died.
    close(fds[1]);
    // Xvfb writes the display's number once it accepts clients; nothing when it failed.
    char number[16] = {};
    const ssize_t n = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    if (n <= 0) return false;
    // Drops a trailing newline: "99\n" gives n = 3 and the display ":99".
    display = ":" + std::string(number, static_cast<size_t>(n - (number[n - 1] == '\n')));
    return true;
}

bool BareXServer::connect() {
    connection = XOpenDisplay(display.c_str());
    return connection != nullptr;
}

Geometry BareXServer::geometry_of(const std::string& title) {
    Display* d = static_cast<Display*>(connection);
    Geometry g;
    if (!d) return g;
    XSync(d, False);
    Window root = DefaultRootWindow(d), parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return g;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        XWindowAttributes a;
        // Searching backwards from position 0 makes this a prefix test. Children come bottom to
        // top, so of several matches the topmost one stays in g.
        if (XFetchName(d, children[i], &name) && name && std::string(name).rfind(title, 0) == 0 &&
            XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) {
            Window child;
            // Translates the window's own origin, which gives root coordinates whatever its border
            // or parent.
            XTranslateCoordinates(d, children[i], root, 0, 0, &g.x, &g.y, &child);
            g.w = a.width;
            g.h = a.height;
        }
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return g;
}

BareXServer::~BareXServer() {
    if (connection) XCloseDisplay(static_cast<Display*>(connection));
    if (pid > 0) {
        kill(pid, SIGTERM);
        // Reaps the server so that no zombie process is left behind.
        waitpid(pid, nullptr, 0);
    }
}
#endif
