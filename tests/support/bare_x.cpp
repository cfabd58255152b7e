#include "tests/support/bare_x.h"

#ifdef QP_HAVE_X11
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

std::ostream& operator<<(std::ostream& o, const Geometry& g) { return o << g.w << "x" << g.h << "+" << g.x << "+" << g.y; }

bool BareXServer::start(const char* screen) {
    error.clear();
    char log_path[] = "/tmp/qp67-xvfb-XXXXXX";
    const int log = mkstemp(log_path);
    if (log < 0) return false;
    unlink(log_path);
    int fds[2];
    if (pipe(fds) != 0) {
        close(log);
        return false;
    }
    pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(log, 2);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", nullptr);
        _exit(127);
    }
    close(fds[1]);
    // Once it accepts clients, Xvfb writes the display's number and then, in a write of its own,
    // a newline; when that second write fails (the pipe closed after the number came, which a
    // busy machine lets happen) it ends at once. So the pipe stays open until the newline.
    std::string number;
    bool ended = false;
    for (char c; !ended;) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, 60000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {  // a server that neither starts nor ends in a minute
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(fds[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        ended = c == '\n';
        if (!ended) number += c;
    }
    close(fds[0]);
    if (ended && !number.empty()) {
        display = ":" + number;
    } else {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        // Exit status 127: there is no Xvfb to run, which is no fault of the program under test.
        if (!(WIFEXITED(status) && WEXITSTATUS(status) == 127)) {
            std::string said(4096, '\0');
            const ssize_t n = pread(log, said.data(), said.size(), 0);
            said.resize(n > 0 ? static_cast<size_t>(n) : 0);
            error = "Xvfb ended before it took clients: " + said;
        }
    }
    close(log);
    return !display.empty();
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
