// The window as the X server holds it: what a window manager's title bar reads.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pc/cwi2.h"
#include "tests/support/bare_x.h"
#include "tests/support/issue_fixture.h"
#include "tests/support/x_window_props.h"

namespace {

const std::string kQp67 = QP_QP67;

// The reader in a window of its own, running while the test looks at the server; its standard
// output is read line by line, its standard error kept in a file.
struct RunningReader {
    pid_t pid = -1;
    int out = -1;
    std::string pending, err_path;

    void start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& err_file) {
        err_path = err_file;
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(open("/dev/null", O_RDONLY), 0);
            dup2(fds[1], 1);
            dup2(open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
            close(fds[0]);
            for (const auto& var : env) {
                const size_t eq = var.find('=');
                if (eq == std::string::npos) unsetenv(var.c_str());
                else setenv(var.substr(0, eq).c_str(), var.c_str() + eq + 1, 1);
            }
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        out = fds[0];
    }
    // The next line of standard output that starts with `start`, waiting for it as long as the
    // reader runs (up to a minute on a machine under load); "" when it never comes.
    std::string line_starting(const std::string& start) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (line.rfind(start, 0) == 0) return line;
            }
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, 1000) < 0) return "";
            if (!(p.revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            const ssize_t n = read(out, buffer, sizeof buffer);
            if (n <= 0) return "";
            pending.append(buffer, static_cast<size_t>(n));
        }
        return "";
    }
    std::string err() const {
        const std::vector<uint8_t> bytes = file_bytes(err_path);
        return {bytes.begin(), bytes.end()};
    }
    ~RunningReader() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (out >= 0) close(out);
    }
};

bool ascii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

#ifdef QP_HAVE_X11
// A magazine that names itself with Hungarian letters, in a folder that cannot be written, asks
// its first question while a notice says where its files go. The title bar shows the help before
// the notice, so that a narrow one still shows the question; and it shows it as the user's
// locale can: in UTF-8 where the character set is UTF-8 (also when the locale named is one the
// system lacks), in plain ASCII where it is not. Both names the server holds say the same:
// _NET_WM_NAME (UTF-8), which most window managers read, and WM_NAME, read by the rest as its
// type says (Latin-1 or compound text).
TEST(TitleBar, TheHelpComesFirstInTheUsersCharacterSet) {
    BareXServer x;
    if (!x.start("1024x768x24")) GTEST_SKIP() << "no Xvfb to run a bare X server on";
    TempDir issue, mag, data_home, scripts;
    IssueSources sources = test_issue_sources();
    for (char32_t c : std::u32string(U"Sz\u0151l\u0151 \u00E9s F\u0171")) sources.magazine_name.push_back(static_cast<uint8_t>(unicode_to_cwi2(c)));
    write_bytes(mag.file("QP#67.EXE"), file_bytes(write_test_issue(issue, sources)));
    chmod(mag.path.c_str(), 0555);
    const std::string script = "wait 30\ntitle\n";
    write_bytes(scripts.file("ask.txt"), {script.begin(), script.end()});

    // Without a sound card the first question is the video card list, asked at once.
    const std::string help = "first run: choose your video card from the list: press 1 (VESA) if unsure, or the key of "
                             "another; Esc leaves without saving the answers";
    const std::string notice = "the magazine folder " + mag.path + " cannot be written; the reader's files go in " +
                               data_home.path + "/qp67/";
    const std::string in_utf8 = "Sz\xC5\x91l\xC5\x91 \xC3\xA9s F\xC5\xB1 \xE2\x80\x94 " + help + " \xE2\x80\x94 " + notice;
    const std::string in_ascii = "Szolo es Fu - " + help + " - " + notice;
    struct Case {
        const char* what;
        std::vector<std::string> locale;
        bool utf8;
    };
    const Case cases[] = {
        {"LANG=C.UTF-8", {"LANG=C.UTF-8"}, true},
        {"LC_CTYPE=C.UTF-8", {"LC_CTYPE=C.UTF-8"}, true},
        {"LANG=C", {"LANG=C"}, false},
        {"no locale named", {}, false},
        {"LC_ALL=C over LANG=C.UTF-8", {"LC_ALL=C", "LANG=C.UTF-8"}, false},
        {"a UTF-8 locale the system lacks", {"LANG=xx_QP.UTF-8"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> env = {"DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER",
                                        "XDG_DATA_HOME=" + data_home.path, "LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE"};
        env.insert(env.end(), c.locale.begin(), c.locale.end());
        RunningReader reader;
        reader.start({kQp67, "--card", "none", "--script", scripts.file("ask.txt"), mag.path}, env, scripts.file("err.txt"));
        ASSERT_NE(reader.line_starting("title "), "") << reader.err();
        const std::string& head = c.utf8 ? in_utf8 : in_ascii;
        // The reader has set its title; the server takes it in its own time.
        WindowNames seen;
        for (int i = 0; i < 500 && seen.net_wm_name.rfind(head, 0) != 0; ++i) {
            for (const WindowNames& names : x_window_names(x.display))
                if (names.net_wm_name.rfind("Sz", 0) == 0) seen = names;
            if (seen.net_wm_name.rfind(head, 0) != 0) usleep(20000);
        }
        EXPECT_EQ(seen.net_wm_name.substr(0, head.size()), head) << seen.net_wm_name;
        EXPECT_EQ(seen.wm_name, seen.net_wm_name) << "WM_NAME of type " << seen.wm_name_type;
        EXPECT_TRUE(seen.wm_name_whole);
        EXPECT_EQ(seen.wm_name_type, c.utf8 ? "COMPOUND_TEXT" : "STRING");
        if (!c.utf8) EXPECT_TRUE(ascii(seen.net_wm_name)) << seen.net_wm_name;
    }
}
#endif

}  // namespace
