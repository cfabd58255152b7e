// The window as the X server holds it: its names, which a window manager's title bar reads, and
// its pixels, which the screen shows.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pc/cwi2.h"
#include "tests/support/bare_x.h"
#include "tests/support/issue_fixture.h"
#include "tests/support/png_read.h"
#include "tests/support/running_reader.h"
#include "tests/support/x_window_props.h"

namespace {

const std::string kQp67 = QP_QP67;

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
// system lacks, or one whose name does not say its character set, as fa_IR), in plain ASCII
// where it is not (C, or a Latin-1 locale as de_DE). Both names the server holds say the same:
// _NET_WM_NAME (UTF-8), which most window managers read, and WM_NAME, read by the rest as its
// type says (Latin-1 or compound text); where the X library cannot convert the title (a UTF-8
// locale it does not know, or takes for another character set) WM_NAME has it in plain ASCII
// and _NET_WM_NAME still in UTF-8. The locales this system lacks are made for the test
// from the C library's sources into a folder of its own (LOCPATH), as a user without the
// rights to add them to the system would.
TEST(TitleBar, TheHelpComesFirstInTheUsersCharacterSet) {
    // C.UTF-8 comes with Debian's C library; a system without it cannot show the UTF-8 cases.
    const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (!utf8) GTEST_SKIP() << "no C.UTF-8 locale on this system";
    freelocale(utf8);
    BareXServer x;
    if (!x.start("1024x768x24")) GTEST_SKIP() << "no Xvfb to run a bare X server on";
    TempDir issue, mag, scripts;
    IssueSources sources = test_issue_sources();
    for (char32_t c : std::u32string(U"Sz\u0151l\u0151 \u00E9s F\u0171 \u00DCnnep")) sources.magazine_name.push_back(static_cast<uint8_t>(unicode_to_cwi2(c)));
    write_bytes(mag.file("QP#67.EXE"), file_bytes(write_test_issue(issue, sources)));
    chmod(mag.path.c_str(), 0555);
    const std::string script = "wait 30\ntitle\n";
    write_bytes(scripts.file("ask.txt"), {script.begin(), script.end()});

    // Without a sound card the first question is the video card list, asked at once.
    const std::string help = "first run: choose your video card from the list: press 1 (VESA) if unsure, or the key of "
                             "another; Esc leaves without saving the answers";
    TempDir locales;
    struct Made {
        const char* name;
        const char* source;
        const char* charset;
    };
    // Named as Debian's list of supported locales names them: fa_IR exists only in UTF-8. A
    // user may make hu_HU in UTF-8 where the X library's list of locales has it in Latin-2, or
    // name a locale as the X library knows none.
    const Made made[] = {{"fa_IR", "fa_IR", "UTF-8"}, {"de_DE", "de_DE", "ISO-8859-1"}, {"hu_HU", "hu_HU", "UTF-8"},
                         {"Magyar", "hu_HU", "UTF-8"}};
    bool have_made = true;
    for (const Made& m : made) {
        const CommandResult r = run_program({"/usr/bin/localedef", "-i", m.source, "-f", m.charset, locales.file(m.name)});
        have_made = have_made && r.exit_code == 0;
    }
    struct Case {
        const char* what;
        std::vector<std::string> locale;
        bool utf8;
        bool made = false;     // needs the locales made above
        bool wm_plain = false;  // the X library cannot convert the title: WM_NAME has it in ASCII
    };
    const Case cases[] = {
        {"LANG=C.UTF-8", {"LANG=C.UTF-8"}, true},
        {"LC_CTYPE=C.UTF-8", {"LC_CTYPE=C.UTF-8"}, true},
        {"LANG=C", {"LANG=C"}, false},
        {"no locale named", {}, false},
        {"LC_ALL=C over LANG=C.UTF-8", {"LC_ALL=C", "LANG=C.UTF-8"}, false},
        {"a UTF-8 locale the system lacks", {"LANG=xx_QP.UTF-8"}, true},
        {"a UTF-8 locale named without its character set", {"LOCPATH=" + locales.path, "LANG=fa_IR"}, true, true},
        {"a Latin-1 locale", {"LOCPATH=" + locales.path, "LANG=de_DE"}, false, true},
        {"LC_CTYPE=fa_IR over LANG=de_DE", {"LOCPATH=" + locales.path, "LC_CTYPE=fa_IR", "LANG=de_DE"}, true, true},
        {"hu_HU in UTF-8, Latin-2 to the X library", {"LOCPATH=" + locales.path, "LANG=hu_HU"}, true, true, true},
        {"a UTF-8 locale the X library does not know", {"LOCPATH=" + locales.path, "LANG=Magyar"}, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.made && !have_made) {
            std::fprintf(stderr, "left out: %s (localedef cannot make the locales here)\n", c.what);
            continue;
        }
        // A user folder of its own for each: the notice comes on the start that makes the folder.
        TempDir data_home;
        const std::string notice = "the magazine folder " + mag.path + " cannot be written; the reader's files go in " +
                                   data_home.path + "/qp67/";
        const std::string in_utf8 = "Sz\xC5\x91l\xC5\x91 \xC3\xA9s F\xC5\xB1 \xC3\x9Cnnep \xE2\x80\x94 " + help + " \xE2\x80\x94 " + notice;
        const std::string in_ascii = "Szolo es Fu Unnep - " + help + " - " + notice;
        std::vector<std::string> env = {"DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER",
                                        "XDG_DATA_HOME=" + data_home.path, "LC_ALL", "LC_CTYPE", "LANG", "LANGUAGE", "LOCPATH"};
        env.insert(env.end(), c.locale.begin(), c.locale.end());
        RunningReader reader;
        reader.start({kQp67, "--card", "none", "--script", scripts.file("ask.txt"), mag.path}, env, scripts.file("err.txt"));
        ASSERT_NE(reader.line_starting("title "), "") << reader.err();
        const std::string& head = c.utf8 ? in_utf8 : in_ascii;
        const std::string& wm_head = c.wm_plain ? in_ascii : head;
        // The reader has set its title; the server takes it in its own time.
        WindowNames seen;
        auto both = [&] { return seen.net_wm_name.rfind(head, 0) == 0 && seen.wm_name.rfind(wm_head, 0) == 0; };
        for (int i = 0; i < 500 && !both(); ++i) {
            for (const WindowNames& names : x_window_names(x.display))
                if (names.net_wm_name.rfind("Sz", 0) == 0) seen = names;
            if (!both()) usleep(20000);
        }
        EXPECT_EQ(seen.net_wm_name.substr(0, head.size()), head) << seen.net_wm_name;
        if (c.wm_plain) {
            EXPECT_EQ(seen.wm_name.substr(0, wm_head.size()), wm_head) << seen.wm_name;
            EXPECT_TRUE(ascii(seen.wm_name)) << seen.wm_name;
        } else {
            EXPECT_EQ(seen.wm_name, seen.net_wm_name) << "WM_NAME of type " << seen.wm_name_type;
        }
        EXPECT_TRUE(seen.wm_name_whole);
        EXPECT_EQ(seen.wm_name_type, c.utf8 && !c.wm_plain ? "COMPOUND_TEXT" : "STRING");
        if (!c.utf8) {
            EXPECT_TRUE(ascii(seen.net_wm_name)) << seen.net_wm_name;
        }
    }
}

// A window shows, pixel for pixel, the screen the reader has drawn, however it got there: after
// a walk of the pointer over the contents (each frame sends only what it changed), an article
// opened and closed (whole frames), and more of the pointer. At twice the size in a window,
// each screen pixel is a 2x2 block; full screen on a 1600x1024 desktop the 4:3 picture is
// 1365x1024 between black bars, and each of its pixels shows a screen pixel it lies over.
TEST(WindowPixels, TheWindowShowsTheScreenAfterThePointerMoved) {
    BareXServer x;
    if (!x.start("1600x1024x24")) GTEST_SKIP() << "no Xvfb to run a bare X server on";
    TempDir mag, data_home, scripts;
    // The sample issue: its contents screen is the 640x480 one, with its pointer.
    write_bytes(mag.file("QP#67.EXE"), file_bytes(std::string(QP_BINARY_DIR) + "/issue/QP#67.EXE"));
    write_config(mag);
    std::string script = "wait 10\nkey Enter\nwait 40\nkey Enter\nwait 60\n";
    auto walk = [&script](unsigned steps, unsigned from) {
        for (unsigned i = from; i < from + steps; ++i)
            script += "move " + std::to_string(20 + (i * 37) % 600) + " " + std::to_string(10 + (i * 23) % 460) + "\nwait 1\n";
    };
    walk(80, 0);
    script += "click left 400 165\nwait 40\n";  // the article at item 24
    walk(20, 80);
    script += "key Esc\nwait 30\n";
    walk(60, 100);
    script += "move 333 222\nwait 2\nshot end.png\nstate\ntitle\n";
    write_bytes(scripts.file("walk.txt"), {script.begin(), script.end()});
    struct Case {
        const char* what;
        std::vector<std::string> options;
        int window_width, window_height;
        int left, top, width, height;  // the picture in the window
    };
    const Case cases[] = {
        {"in a window at twice the size", {}, 1280, 960, 0, 0, 1280, 960},
        {"full screen, between bars", {"--fullscreen"}, 1600, 1024, 117, 0, 1365, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {kQp67, "--card", "none", "--script", scripts.file("walk.txt")};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(mag.path);
        RunningReader reader;
        reader.start(argv, {"DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER", "XDG_DATA_HOME=" + data_home.path},
                     scripts.file("err.txt"), scripts.path);
        const std::string state = reader.line_starting("state ");
        ASSERT_NE(reader.line_starting("title "), "") << reader.err();
        Frame shot;
        ASSERT_TRUE(read_png(scripts.file("end.png"), shot));
        ASSERT_EQ(shot.width, 640u) << state;
        ASSERT_EQ(shot.height, 480u) << state;
        // The screen pixels a window pixel lies over, along one axis.
        auto under = [](int at, int size, unsigned screen, unsigned* first, unsigned* last) {
            *first = static_cast<unsigned>(int64_t{at} * screen / size);
            *last = static_cast<unsigned>((int64_t{at + 1} * screen - 1) / size);
        };
        auto wrong_pixels = [&](const WindowImage& image, std::string* first_wrong) {
            if (image.width != c.window_width || image.height != c.window_height) {
                *first_wrong = "the window is " + std::to_string(image.width) + "x" + std::to_string(image.height);
                return -1;
            }
            int wrong = 0;
            for (int y = 0; y < image.height; ++y) {
                for (int x0 = 0; x0 < image.width; ++x0) {
                    const uint32_t seen = image.pixels[size_t(y) * image.width + x0];
                    const int px = x0 - c.left, py = y - c.top;
                    bool right = false;
                    if (px < 0 || py < 0 || px >= c.width || py >= c.height) {
                        right = seen == 0;
                    } else {
                        unsigned x1, x2, y1, y2;
                        under(px, c.width, 640, &x1, &x2);
                        under(py, c.height, 480, &y1, &y2);
                        for (unsigned sy : {y1, y2})
                            for (unsigned sx : {x1, x2}) right = right || seen == shot.pixels[sy * 640 + sx];
                    }
                    if (!right && wrong++ == 0)
                        *first_wrong = "first at " + std::to_string(x0) + "," + std::to_string(y);
                }
            }
            return wrong;
        };
        // The reader has drawn its last screen; the server shows it once the frame has come.
        int wrong = -1;
        std::string first_wrong;
        for (int i = 0; i < 250 && wrong != 0; ++i) {
            wrong = wrong_pixels(x_window_image(x.display, "Quillorpost"), &first_wrong);
            if (wrong != 0) usleep(40000);
        }
        EXPECT_EQ(wrong, 0) << first_wrong;
    }
}

// A display whose pixels SDL cannot draw (an 8-bit, palette X screen) gives the window no
// surface: the reader says it cannot open a window, and how to read without one, and ends with
// a failure, rather than reading on in a window that never shows a thing.
TEST(WindowPixels, AScreenSdlCannotDrawOnIsRefusedWithTheReason) {
    BareXServer x;
    if (!x.start("1024x768x8")) GTEST_SKIP() << "no Xvfb to run a bare X server on " << x.error;
    TempDir issue, mag, data_home, scripts;
    write_bytes(mag.file("QP#67.EXE"), file_bytes(write_test_issue(issue, test_issue_sources())));
    // Were it to open, the first run's card list would be left with Esc, and the reader would end.
    const std::string script = "wait 30\nkey Esc\n";
    write_bytes(scripts.file("leave.txt"), {script.begin(), script.end()});
    const auto r = run_program({kQp67, "--card", "none", "--script", scripts.file("leave.txt"), mag.path}, "",
                               {"DISPLAY=" + x.display, "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER", "XDG_DATA_HOME=" + data_home.path,
                                "LSAN_OPTIONS=suppressions=" + std::string(QP_SOURCE_DIR) + "/tests/lsan.supp"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("qp67: cannot open a window: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("run with --headless --script FILE"), std::string::npos) << r.err;
}
#endif

}  // namespace

#ifdef QP_HAVE_X11
#include <SDL2/SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <functional>
#include <sys/wait.h>

#include "host/window_manager.h"

namespace {

// Whether a window manager runs, as the reader tells it for its window (a full screen of its
// own making when none does, the manager's full screen when one does): a running manager
// names a check window of its own on the root window, and the same property on that window
// names it again. The server's own answer to each step (XSync) comes before the reader looks.
TEST(WindowManager, IsTakenAsRunningOnlyWhenTheRootWindowNamesItsCheckWindow) {
    BareXServer x;
    if (!x.start("1024x768x24")) GTEST_SKIP() << "no Xvfb to run a bare X server on";
    ASSERT_TRUE(x.connect());
    Display* d = static_cast<Display*>(x.connection);
    const ::Window root = DefaultRootWindow(d);
    // What a reader's window, opened on the test's server, says: 0 none, 1 one, 2+ no window.
    auto without = [&x]() {
        const pid_t child = fork();
        if (child == 0) {
            setenv("DISPLAY", x.display.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            if (SDL_Init(SDL_INIT_VIDEO) != 0) _exit(2);
            SDL_Window* w = SDL_CreateWindow("check", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
            if (!w) _exit(3);
            _exit(without_window_manager(w) ? 0 : 1);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    };
    ::Window check = 0;
    const Atom supporting = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    struct Case {
        const char* what;
        std::function<void()> set_up;
        int said;
    };
    const Case cases[] = {
        {"the name is known, the root window has none", [] {}, 0},
        {"a manager's check window, named on the root window and on itself",
         [&] {
             check = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
             XChangeProperty(d, check, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&check), 1);
             XChangeProperty(d, root, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&check), 1);
         },
         1},
        {"the manager ended: the root window names it no more", [&] { XDeleteProperty(d, root, supporting); }, 0},
        {"the property is there but empty", [&] {
             XChangeProperty(d, root, supporting, XA_WINDOW, 32, PropModeReplace, nullptr, 0);
         }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set_up();
        XSync(d, False);
        EXPECT_EQ(without(), c.said) << "0: no window manager, 1: one runs, 2 or 3: no window";
    }
}

}  // namespace
#endif
