// The host as a desktop user meets it: the keyboard's keys as the PC sees them, the command
// line, where files go.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_keyboard.h>

#include <cctype>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "display/screen.h"
#include "play/audio.h"
#include "host/capture.h"
#include "host/window.h"
#include "pc/machine.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/png_read.h"
#include "tests/support/bare_x.h"
#include "tests/support/issue_fixture.h"

namespace {

const std::string kQp67 = QP_QP67;

struct PcKey {
    uint8_t character = 0xEE, scan = 0xEE;
    bool known = false;
    bool operator==(const PcKey&) const = default;
};

PcKey pc_key(SDL_Keycode sym, uint16_t mod) {
    PcKey k;
    k.known = window_pc_key(sym, mod, &k.character, &k.scan);
    return k;
}

// With NumLock off the keypad is a second cursor block: each of its keys reaches the program
// as the cursor key it is marked with; with NumLock on it types digits on the same scan codes.
TEST(HostKeys, TheKeypadIsTheCursorBlockWithNumLockOff) {
    struct Case {
        SDL_Keycode pad, same_as;
        char digit;
    };
    const Case cases[] = {
        {SDLK_KP_8, SDLK_UP, '8'},       {SDLK_KP_2, SDLK_DOWN, '2'},     {SDLK_KP_4, SDLK_LEFT, '4'},
        {SDLK_KP_6, SDLK_RIGHT, '6'},    {SDLK_KP_7, SDLK_HOME, '7'},     {SDLK_KP_1, SDLK_END, '1'},
        {SDLK_KP_9, SDLK_PAGEUP, '9'},   {SDLK_KP_3, SDLK_PAGEDOWN, '3'}, {SDLK_KP_0, SDLK_INSERT, '0'},
        {SDLK_KP_PERIOD, SDLK_DELETE, '.'}, {SDLK_KP_ENTER, SDLK_RETURN, '\r'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetKeyName(c.pad));
        const PcKey cursor = pc_key(c.same_as, KMOD_NONE);
        ASSERT_TRUE(cursor.known);
        EXPECT_EQ(pc_key(c.pad, KMOD_NONE), cursor);
        const PcKey typed = pc_key(c.pad, KMOD_NUM);
        EXPECT_EQ(typed.character, static_cast<uint8_t>(c.digit));
        EXPECT_EQ(typed.scan, cursor.scan);
    }
    // The cursor block itself does not care for NumLock.
    EXPECT_EQ(pc_key(SDLK_UP, KMOD_NUM), pc_key(SDLK_UP, KMOD_NONE));
    EXPECT_EQ(pc_key(SDLK_UP, KMOD_NONE), (PcKey{0, 0x48, true}));
}

// Shift gives every character key its shifted character, as the PC's keyboard does, on the
// scan code of the key itself; keys without one are unchanged.
TEST(HostKeys, ShiftTypesTheShiftedCharacterOfEveryKey) {
    struct Case {
        SDL_Keycode key;
        char plain, with_shift;
        uint8_t scan;
    };
    const Case cases[] = {
        {SDLK_a, 'a', 'A', 0x1E},         {SDLK_m, 'm', 'M', 0x32},        {SDLK_1, '1', '!', 0x02},
        {SDLK_0, '0', ')', 0x0B},         {SDLK_MINUS, '-', '_', 0x0C},    {SDLK_EQUALS, '=', '+', 0x0D},
        {SDLK_LEFTBRACKET, '[', '{', 0x1A}, {SDLK_SEMICOLON, ';', ':', 0x27}, {SDLK_QUOTE, '\'', '"', 0x28},
        {SDLK_BACKQUOTE, '`', '~', 0x29}, {SDLK_BACKSLASH, '\\', '|', 0x2B}, {SDLK_SLASH, '/', '?', 0x35},
        {SDLK_COMMA, ',', '<', 0x33},     {SDLK_SPACE, ' ', ' ', 0x39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetKeyName(c.key));
        EXPECT_EQ(pc_key(c.key, KMOD_NONE), (PcKey{static_cast<uint8_t>(c.plain), c.scan, true}));
        EXPECT_EQ(pc_key(c.key, KMOD_LSHIFT), (PcKey{static_cast<uint8_t>(c.with_shift), c.scan, true}));
    }
    // Shift does not change a key without a character.
    EXPECT_EQ(pc_key(SDLK_F1, KMOD_LSHIFT), pc_key(SDLK_F1, KMOD_NONE));
}

}  // namespace

namespace {

// Opens the article at item 24 from the first menu page, saves it (F2 in the viewer's save
// mode is the button at 360,440) and leaves: the save is QP67CIKK.024.
const char kSaveArticle[] =
    "wait 10\nkey Enter\nwait 40\nkey Enter\nwait 60\nclick left 360 440\nwait 2\nclick left 400 165\nwait 2\n"
    "click left 360 440\nwait 2\nkey Esc\n";

class HostFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new TempDir;
        program = file_bytes(write_test_issue(*shared, test_issue_sources()));
        // The article as a plain, writable magazine folder saves it.
        TempDir plain;
        write_bytes(plain.file("QP#67.EXE"), program);
        write_config(plain);
        write_bytes(plain.file("s.txt"), {std::begin(kSaveArticle), std::end(kSaveArticle) - 1});
        run_program({kQp67, "--headless", "--script", plain.file("s.txt"), plain.path});
        saved_article = file_bytes(plain.file("QP67CIKK.024"));
    }
    static void TearDownTestSuite() { delete shared; }
    void SetUp() override {
        ASSERT_FALSE(saved_article.empty());
        write_bytes(scripts.file("save.txt"), {std::begin(kSaveArticle), std::end(kSaveArticle) - 1});
        write_bytes(scripts.file("none.txt"), {});
    }
    // The per-user data folder of these runs.
    std::vector<std::string> env() const { return {"XDG_DATA_HOME=" + data_home.path, "SDL_AUDIODRIVER=dummy"}; }

    static inline TempDir* shared = nullptr;
    static inline std::vector<uint8_t> program, saved_article;
    TempDir scripts, data_home;
};

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The folder that the reader's notice on standard error names, or "".
std::string named_folder(const std::string& err) {
    const std::string words = "the reader's files go in ";
    const size_t at = err.find(words);
    if (at == std::string::npos) return "";
    const size_t end = err.find('\n', at);
    return err.substr(at + words.size(), end == std::string::npos ? std::string::npos : end - at - words.size());
}

std::string leaf_of(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// An installed issue: the program file is a link into a folder nobody may write. The reader
// follows the link for it, reads its configuration from the user's folder, saves there, and
// says where once: on the start that makes the folder, in the form --help gives.
TEST_F(HostFiles, AReadOnlyLinkedMagazineSavesIntoTheUsersFolder) {
    TempDir store, mag;
    write_bytes(store.file("QP#67.EXE"), program);
    ASSERT_EQ(symlink(store.file("QP#67.EXE").c_str(), mag.file("QP#67.EXE").c_str()), 0);
    chmod(mag.path.c_str(), 0555);
    chmod(store.path.c_str(), 0555);
    // A first run that finds no answers waits at its first question: the folder is made and named.
    auto first = run_program({kQp67, "--headless", "--script", scripts.file("none.txt"), mag.path}, "", env());
    EXPECT_EQ(first.exit_code, 3) << first.err;
    const std::string user_folder = named_folder(first.err);
    ASSERT_EQ(user_folder.rfind(data_home.path + "/qp67/" + leaf_of(store.path) + "-QP#67-", 0), 0u) << first.err;
    const std::string hash = user_folder.substr(user_folder.rfind('-') + 1);
    EXPECT_EQ(hash.size(), 8u) << user_folder;
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos) << user_folder;
    EXPECT_NE(run_program({kQp67, "--help"}).out.find("~/.local/share/qp67/<folder>-QP#67-<hash>"), std::string::npos);
    TempDir cfg_maker;
    write_config(cfg_maker);
    write_bytes(user_folder + "/QP#67.CFG", file_bytes(cfg_maker.file("QP#67.CFG")));
    for (const std::string& path : {mag.path, mag.file("QP#67.EXE")}) {
        SCOPED_TRACE(path);
        unlink((user_folder + "/QP67CIKK.024").c_str());
        auto r = run_program({kQp67, "--headless", "--script", scripts.file("save.txt"), path}, "", env());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err.find("files go in"), std::string::npos) << "said on every start: " << r.err;
        EXPECT_TRUE(file_bytes(user_folder + "/QP67CIKK.024") == saved_article);
        EXPECT_FALSE(exists(mag.file("QP67CIKK.024")));
        // The configuration was read from there too: no first-run screens, so no new one.
        EXPECT_EQ(file_bytes(user_folder + "/QP#67.CFG"), file_bytes(cfg_maker.file("QP#67.CFG")));
    }
    // --save-dir chooses the folder, made when missing, and says nothing. It holds no
    // configuration, so this is a first run, which waits at its first screen.
    const std::string chosen = scripts.path + "/saves";
    auto r = run_program({kQp67, "--headless", "--script", scripts.file("none.txt"), "--save-dir", chosen, mag.path}, "", env());
    EXPECT_EQ(r.exit_code, 3) << r.err;
    EXPECT_EQ(r.err.find("files go in"), std::string::npos) << r.err;
    struct stat st;
    EXPECT_TRUE(stat(chosen.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    chmod(mag.path.c_str(), 0755);
    chmod(store.path.c_str(), 0755);
}

// Each read-only magazine has a folder of its own in the user's: a second magazine neither
// plays the first one's module files nor shares its answers. A program file reached through a
// link keeps its files beside its target, or in the target's own user folder: a link on the
// desktop spills nothing onto the desktop.
TEST_F(HostFiles, EachMagazineHasItsOwnFolderAndALinkLeadsToIt) {
    TempDir shelf, desktop, writable;
    // Two read-only magazines in folders of the same name, and one in a folder that can be written.
    for (const char* name : {"one", "two"}) {
        ASSERT_EQ(mkdir((shelf.path + "/" + name).c_str(), 0755), 0);
        ASSERT_EQ(mkdir((shelf.path + "/" + name + "/mag").c_str(), 0755), 0);
        write_bytes(shelf.path + "/" + name + "/mag/QP#67.EXE", program);
        chmod((shelf.path + "/" + name + "/mag").c_str(), 0555);
    }
    write_bytes(writable.file("QP#67.EXE"), program);
    ASSERT_EQ(symlink((shelf.path + "/one/mag/QP#67.EXE").c_str(), desktop.file("Magazine one").c_str()), 0);
    ASSERT_EQ(symlink(writable.file("QP#67.EXE").c_str(), desktop.file("Magazine three").c_str()), 0);
    auto modules = [&](const std::string& path) { return run_program({kQp67, path, "M"}, desktop.path, env()); };
    auto one = modules(shelf.path + "/one/mag");
    auto two = modules(shelf.path + "/two/mag/QP#67.EXE");
    const std::string one_folder = named_folder(one.err), two_folder = named_folder(two.err);
    // The link leads to the first magazine's folder, which is there already: nothing to say.
    unlink((one_folder + "/QP#67_1.S3M").c_str());
    auto linked = modules(desktop.file("Magazine one"));
    auto three = modules(desktop.file("Magazine three"));
    for (const auto* r : {&one, &two, &linked, &three}) EXPECT_EQ(r->exit_code, 0) << r->err;
    EXPECT_EQ(one_folder.rfind(data_home.path + "/qp67/mag-QP#67-", 0), 0u) << one.err;
    EXPECT_EQ(two_folder.rfind(data_home.path + "/qp67/mag-QP#67-", 0), 0u) << two.err;
    EXPECT_NE(one_folder, two_folder) << "the second magazine's folder is new, and named";
    EXPECT_EQ(linked.err, "");
    EXPECT_EQ(three.err, "");
    for (const std::string& folder : {one_folder, two_folder, writable.path}) {
        SCOPED_TRACE(folder);
        EXPECT_TRUE(exists(folder + "/QP#67_1.S3M"));
        EXPECT_TRUE(exists(folder + "/QP#67_2.S3M"));
    }
    DIR* d = opendir(desktop.path.c_str());
    ASSERT_NE(d, nullptr);
    std::set<std::string> on_desktop;
    while (dirent* e = readdir(d)) on_desktop.insert(e->d_name);
    closedir(d);
    EXPECT_EQ(on_desktop, (std::set<std::string>{".", "..", "Magazine one", "Magazine three"}));
    for (const char* name : {"one", "two"}) chmod((shelf.path + "/" + name + "/mag").c_str(), 0755);
}

// The user's data folder is XDG_DATA_HOME or ~/.local/share, each only as a full path: a
// relative one would put the saves wherever the reader happens to be started. With neither,
// a magazine that cannot be written says so and names --save-dir.
TEST_F(HostFiles, TheUsersFolderIsTakenOnlyFromAFullPath) {
    TempDir mag, home, started_in;
    write_bytes(mag.file("QP#67.EXE"), program);
    chmod(mag.path.c_str(), 0555);
    const struct {
        const char* what;
        std::string xdg, home;
        std::string folder;  // the start of the folder named, or "" for none
    } cases[] = {
        {"XDG_DATA_HOME relative, HOME a full path", "data", home.path, home.path + "/.local/share/qp67/"},
        {"both relative", "data", "home", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = run_program({kQp67, mag.path, "M"}, started_in.path, {"XDG_DATA_HOME=" + c.xdg, "HOME=" + c.home, "SDL_AUDIODRIVER=dummy"});
        if (c.folder.empty()) {
            EXPECT_NE(r.exit_code, 0);
            EXPECT_NE(r.err.find("there is no home folder: give --save-dir DIR"), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(named_folder(r.err).rfind(c.folder, 0), 0u) << r.err;
        }
        DIR* d = opendir(started_in.path.c_str());
        ASSERT_NE(d, nullptr);
        unsigned entries = 0;
        while (readdir(d)) ++entries;
        closedir(d);
        EXPECT_EQ(entries, 2u) << "something was made where the reader was started";
    }
    chmod(mag.path.c_str(), 0755);
}

// A path may hold any byte, an escape sequence that retitles or clears the terminal among
// them: every path the reader prints has its control characters as '?'. The folder that cannot
// be written, the folder a failed file was to go into, a path that names nothing, a script's.
TEST_F(HostFiles, PathsArePrintedWithoutControlCharacters) {
    TempDir top;
    const std::string odd = top.path + "/mag\x1b]0;owned\x07\xc2\x9b" "2J";
    const std::string shown = top.path + "/mag?]0;owned??2J";
    ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
    write_bytes(odd + "/QP#67.EXE", program);
    write_bytes(odd + "/bad.txt", {'f', 'l', 'y', '\n'});
    chmod(odd.c_str(), 0555);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string said;
    };
    const Case cases[] = {
        {"a magazine folder that cannot be written", {odd, "M"}, "the magazine folder " + shown + " cannot be written"},
        {"a file that cannot be made there", {"--save-dir", odd, odd, "M"}, "cannot create QP#67_1.S3M in " + shown + ":"},
        {"a path that names nothing", {odd + "/none.exe"}, shown + "/none.exe: no such file or folder"},
        {"a script's faults", {"--headless", "--script", odd + "/bad.txt", odd}, shown + "/bad.txt:1: unknown command"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {kQp67};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const auto r = run_program(argv, top.path, env());
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        for (const std::string& control : {std::string("\x1b"), std::string("\x07"), std::string("\xc2\x9b")})
            EXPECT_EQ(r.err.find(control), std::string::npos) << testing::PrintToString(r.err);
    }
    chmod(odd.c_str(), 0755);
    // And the tools: a source folder qpmake cannot read, a file qpplay skips.
    const auto made = run_program({QP_QPMAKE, "check", odd});
    EXPECT_NE(made.err.find(shown + "/issue.txt: No such file"), std::string::npos) << testing::PrintToString(made.err);
    const auto played = run_program({QP_BINARY_DIR "/qpplay", "--length", odd + "/bad.txt"});
    EXPECT_NE(played.err.find("qpplay: " + shown + "/bad.txt: not an S3M module"), std::string::npos)
        << testing::PrintToString(played.err);
    const auto watched = run_program({QP_QPMAKE, "watch", odd, "-o", odd + "/W.EXE", "--for", "1"});
    EXPECT_NE(watched.err.find("qpmake: watching " + shown + "; the last good build goes to " + shown + "/W.EXE"),
              std::string::npos)
        << testing::PrintToString(watched.err);
    for (const auto* r : {&made, &played, &watched})
        EXPECT_EQ(r->err.find('\x1b'), std::string::npos) << testing::PrintToString(r->err);
}

// A save whose name is a hard link to a file elsewhere gets a file of its own; the other file
// keeps what it held. A link by name is not written through either.
TEST_F(HostFiles, ASaveNeverWritesThroughALink) {
    TempDir mag, outside;
    write_bytes(mag.file("QP#67.EXE"), program);
    write_config(mag);
    const std::vector<uint8_t> kept = {'k', 'e', 'e', 'p'};
    write_bytes(outside.file("hard"), kept);
    write_bytes(outside.file("soft"), kept);
    ASSERT_EQ(link(outside.file("hard").c_str(), mag.file("QP67CIKK.024").c_str()), 0);
    auto r = run_program({kQp67, "--headless", "--script", scripts.file("save.txt"), mag.path}, "", env());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(file_bytes(outside.file("hard")), kept);
    EXPECT_TRUE(file_bytes(mag.file("QP67CIKK.024")) == saved_article);
    struct stat st;
    ASSERT_EQ(stat(mag.file("QP67CIKK.024").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);

    unlink(mag.file("QP67CIKK.024").c_str());
    ASSERT_EQ(symlink(outside.file("soft").c_str(), mag.file("QP67CIKK.024").c_str()), 0);
    r = run_program({kQp67, "--headless", "--script", scripts.file("save.txt"), mag.path}, "", env());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(file_bytes(outside.file("soft")), kept);
    EXPECT_NE(r.err.find("cannot create QP67CIKK.024"), std::string::npos) << r.err;
}

// A FIFO, a device or a folder where the program file or the script should be is refused at
// once with a message; nothing waits on it.
TEST_F(HostFiles, SpecialFilesAreRefusedAtOnce) {
    TempDir mag, fifo_mag;
    write_bytes(mag.file("QP#67.EXE"), program);
    ASSERT_EQ(mkfifo(scripts.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(fifo_mag.file("QP#67.EXE").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(scripts.file("folder").c_str(), 0700), 0);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {"a FIFO as the program file", {fifo_mag.file("QP#67.EXE")}, "QP#67.EXE: a FIFO, not a file"},
        {"a FIFO named QP#67.EXE in the folder", {fifo_mag.path}, "QP#67.EXE: a FIFO, not a file"},
        {"a device as the program file", {"/dev/zero"}, "/dev/zero: a device, not a file"},
        {"a FIFO as the script", {"--script", scripts.file("fifo"), mag.path}, "a FIFO, not a file"},
        {"a device as the script", {"--script", "/dev/zero", mag.path}, "a device, not a file"},
        {"a folder as the script", {"--script", scripts.file("folder"), mag.path}, "a folder, not a file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {kQp67, "--headless"};
        if (c.args[0] != "--script") argv.insert(argv.end(), {"--script", scripts.file("none.txt")});
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run_program(argv, "", env());
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// The magazine on the command line, or where a user would expect it without one.
TEST_F(HostFiles, TheMagazineIsFoundWhereAUserExpectsIt) {
    TempDir mag, elsewhere, empty;
    write_bytes(mag.file("QP#67.EXE"), program);
    write_bytes(elsewhere.file("issue67.exe"), program);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string cwd, modules_in;
    };
    const Case cases[] = {
        {"./QP#67.EXE with no path", {"M"}, mag.path, mag.path},
        {"the folder", {mag.path, "M"}, empty.path, mag.path},
        {"the folder, the switch first", {"/M", mag.path}, empty.path, mag.path},
        {"the program file under another name", {elsewhere.file("issue67.exe"), "M"}, empty.path, elsewhere.path},
        {"a relative path", {"./issue67.exe", "M"}, elsewhere.path, elsewhere.path},
        {"the sample, none given", {"--sample", mag.path, "M"}, empty.path, mag.path},
        {"a path over the sample", {"--sample", mag.path, elsewhere.file("issue67.exe"), "M"}, empty.path, elsewhere.path},
        {"./QP#67.EXE over the sample", {"--sample", elsewhere.path, "M"}, mag.path, mag.path},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink((c.modules_in + "/QP#67_1.S3M").c_str());
        // The module switch needs neither window nor sound: no display is offered to it.
        std::vector<std::string> argv = {kQp67};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = run_program(argv, c.cwd, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=none"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(exists(c.modules_in + "/QP#67_1.S3M"));
    }
    // Nothing here and no sample issue installed beside the program: say how to get one.
    auto r = run_program({kQp67, "M"}, empty.path, env());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("no magazine here"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("qp67 PATH"), std::string::npos) << r.err;
    r = run_program({kQp67, "M", mag.file("missing.exe")}, empty.path, env());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("missing.exe"), std::string::npos) << r.err;
    r = run_program({kQp67, mag.path, elsewhere.path}, empty.path, env());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("one magazine at a time"), std::string::npos) << r.err;
    // A window is not opened on nothing: with no display the reader says what to do.
    r = run_program({kQp67, mag.path}, empty.path, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER=dummy", "XDG_RUNTIME_DIR=" + empty.path});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
}

// The option name (--name) that starts at `at`.
std::string option_at(const std::string& text, size_t at) {
    size_t end = at + 2;
    while (end < text.size() && (std::islower(static_cast<unsigned char>(text[end])) ||
                                 std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '-'))
        ++end;
    return text.substr(at, end - at);
}

// The README's table of the reader's options names exactly the options --help prints.
TEST(HostOptions, TheReadmeOptionTableIsTheHelp) {
    auto help = run_program({kQp67, "--help"});
    ASSERT_EQ(help.exit_code, 0);
    // -h is --help, as everywhere; even before a magazine's folder.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, {"/nowhere", "-h"}}) {
        std::vector<std::string> argv = {kQp67};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto brief = run_program(argv);
        EXPECT_EQ(brief.exit_code, 0) << brief.err;
        EXPECT_EQ(brief.out, help.out);
    }
    std::set<std::string> from_help;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("  --", 0) == 0) from_help.insert(option_at(line, 2));
        if (line.rfind("  -h, --", 0) == 0) from_help.insert(option_at(line, 6));
    }
    std::ifstream readme(std::string(QP_SOURCE_DIR) + "/README.md");
    std::set<std::string> from_readme;
    bool in_table = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("| option |", 0) == 0) in_table = true;
        else if (in_table && line.rfind("|", 0) != 0) break;
        if (!in_table) continue;
        const std::string first = line.substr(0, line.find('|', 1));
        for (size_t at = first.find("`--"); at != std::string::npos; at = first.find("`--", at + 1))
            from_readme.insert(option_at(first, at + 1));
    }
    EXPECT_GT(from_help.size(), 10u);
    EXPECT_EQ(from_readme, from_help);
    // The fixed cards that --svga takes, in the help and the README alike.
    const std::string names = svga_chip_names();
    EXPECT_NE(help.out.find(names), std::string::npos) << names;
    std::string readme_names;
    std::ifstream svga_row(std::string(QP_SOURCE_DIR) + "/README.md");
    for (std::string line; std::getline(svga_row, line);) {
        if (line.rfind("| `--svga NAME` |", 0) != 0) continue;
        const size_t list = line.find("A fixed card");
        for (size_t at = line.find('`', list); at != std::string::npos; at = line.find('`', at + 1)) {
            const size_t end = line.find('`', at + 1);
            readme_names += (readme_names.empty() ? "" : ", ") + line.substr(at + 1, end - at - 1);
            at = end;
        }
    }
    EXPECT_EQ(readme_names, names);
    // And the window's own keys.
    std::ifstream again(std::string(QP_SOURCE_DIR) + "/README.md");
    const std::string text((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
    for (const char* key : {"Alt+Enter", "Ctrl+F5", "Ctrl+F6"}) {
        EXPECT_NE(help.out.find(key), std::string::npos) << key;
        EXPECT_NE(text.find(key), std::string::npos) << key;
    }
}

// The `--options` in a piece of text.
std::set<std::string> options_in(const std::string& text) {
    std::set<std::string> found;
    for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
        const std::string option = option_at(text, at);
        if (option.size() > 2) found.insert(option);
    }
    return found;
}

// The README's list of qpmake's commands is qpmake --help's: every command, each with the options
// of its usage line, whatever commands the tool gains.
TEST(HostOptions, TheReadmeQpmakeListIsTheHelp) {
    auto help = run_program({QP_QPMAKE, "--help"});
    ASSERT_EQ(help.exit_code, 0);
    std::map<std::string, std::set<std::string>> commands;  // command: its options
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
        for (const char* lead : {"Usage: qpmake ", "  or:  qpmake "}) {
            if (line.rfind(lead, 0) != 0) continue;
            const std::string rest = line.substr(std::strlen(lead));
            if (rest.rfind("--", 0) != 0) commands[rest.substr(0, rest.find(' '))] = options_in(rest);
        }
    }
    EXPECT_GT(commands.size(), 8u);
    EXPECT_TRUE(commands.count("unlock"));
    // The README's list: a line a command, and the lines below it that go on with it.
    std::ifstream readme(std::string(QP_SOURCE_DIR) + "/README.md");
    std::map<std::string, std::string> listed;
    std::string current;
    bool in_list = false;
    for (std::string line; std::getline(readme, line);) {
        if (line == "### qpmake") in_list = true;
        else if (in_list && !line.empty() && line.rfind("    ", 0) != 0) break;
        if (!in_list || line.rfind("    ", 0) != 0) continue;
        if (line.rfind("    qpmake ", 0) == 0) current = line.substr(11, line.find(' ', 11) - 11);
        listed[current] += line + "\n";
    }
    std::set<std::string> from_help, from_readme;
    for (const auto& [name, options] : commands) from_help.insert(name);
    for (const auto& [name, text] : listed) from_readme.insert(name);
    EXPECT_EQ(from_readme, from_help);
    for (const auto& [name, options] : commands) {
        const std::set<std::string> in_readme = options_in(listed[name]);
        for (const auto& o : options) EXPECT_TRUE(in_readme.count(o)) << "the README's qpmake " << name << " lacks " << o;
    }
}

// Whichever chipset was picked at the first run, the card (by default) takes it on, so the
// menu looks as it does on the VESA card; a card fixed with --svga shows what a wrong choice
// did to the picture.
TEST_F(HostFiles, EveryChipsetChoiceGivesAWorkingScreen) {
    const std::string menu_shot = "wait 10\nkey Enter\nwait 40\nkey Enter\nwait 60\nshot menu.png\nkey Esc\n";
    write_bytes(scripts.file("shot.txt"), {menu_shot.begin(), menu_shot.end()});
    // The sample issue: its menu has a full picture behind it.
    const std::vector<uint8_t> sample = file_bytes(std::string(QP_BINARY_DIR) + "/issue/QP#67.EXE");
    ASSERT_FALSE(sample.empty());
    auto menu = [&](uint8_t row, const std::vector<std::string>& options, Frame& f) {
        TempDir mag;
        write_bytes(mag.file("QP#67.EXE"), sample);
        const uint16_t mode = chipset_table[row].mode_number;
        write_bytes(mag.file("QP#67.CFG"), {row, 0, static_cast<uint8_t>(mode), static_cast<uint8_t>(mode >> 8), 0});
        std::vector<std::string> argv = {kQp67, "--headless", "--script", scripts.file("shot.txt"), mag.path};
        argv.insert(argv.end(), options.begin(), options.end());
        auto r = run_program(argv, mag.path, env());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return read_png(mag.file("menu.png"), f);
    };
    Frame vesa;
    ASSERT_TRUE(menu(1, {}, vesa));
    ASSERT_GT(std::set<uint32_t>(vesa.pixels.begin(), vesa.pixels.end()).size(), 16u);
    for (uint8_t row = 0; row < kChipsets; ++row) {
        SCOPED_TRACE(chipset_table[row].name);
        Frame f;
        ASSERT_TRUE(menu(row, {}, f));
        if (row != 12) {
            EXPECT_TRUE(f.pixels == vesa.pixels);
            continue;
        }
        // The Everex sequence sets only two bank bits: on its own card too, the bottom of the
        // screen is drawn over the top. The card taken on is that card.
        EXPECT_FALSE(f.pixels == vesa.pixels);
        Frame own;
        ASSERT_TRUE(menu(row, {"--svga", "everex"}, own));
        EXPECT_TRUE(f.pixels == own.pixels);
    }
    Frame fixed;
    ASSERT_TRUE(menu(2, {"--svga", "vesa"}, fixed));  // the Trident row on a VESA card
    EXPECT_FALSE(fixed.pixels == vesa.pixels);
    ASSERT_TRUE(menu(2, {"--svga", "trident"}, fixed));
    EXPECT_TRUE(fixed.pixels == vesa.pixels);
}

// The `title` lines of a run's standard output, in order.
std::vector<std::string> titles(const std::string& out) {
    std::vector<std::string> found;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("title ", 0) == 0) found.push_back(line.substr(6));
    return found;
}

// In a window, each of a first run's Hungarian questions gets its English help, on the terminal
// and in the window's title (a desktop user sees no terminal) while it waits, and only the help
// of the questions really asked. Esc on the card list says that nothing was saved.
TEST_F(HostFiles, AFirstRunInAWindowSaysInEnglishWhatItAsks) {
    TempDir mag;
    write_bytes(mag.file("QP#67.EXE"), program);
    const std::string answers = "wait 30\ntitle\nkey n\nwait 30\ntitle\nkey Esc\n";  // no music, then leave the list
    write_bytes(scripts.file("first.txt"), {answers.begin(), answers.end()});
    const std::string list_only = "wait 30\ntitle\nkey Esc\n";
    write_bytes(scripts.file("list.txt"), {list_only.begin(), list_only.end()});
    std::vector<std::string> window_env = env();
    window_env.push_back("SDL_VIDEODRIVER=dummy");
    const char* kMusicHelp = "press I (yes) or N (no)";
    const char* kListHelp = "press 1 (VESA) if unsure";
    const char* kNothingSaved = "Esc on the video card list: nothing was saved, so the questions come again";
    auto r = run_program({kQp67, "--script", scripts.file("first.txt"), mag.path}, "", window_env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(count(r.err, kMusicHelp), 1u) << r.err;
    EXPECT_EQ(count(r.err, kListHelp), 1u) << r.err;
    EXPECT_EQ(count(r.err, kNothingSaved), 1u) << r.err;
    auto seen = titles(r.out);
    ASSERT_EQ(seen.size(), 2u) << r.out;
    EXPECT_EQ(seen[0].rfind("Quillorpost #67", 0), 0u) << seen[0];
    EXPECT_NE(seen[0].find(kMusicHelp), std::string::npos) << seen[0];
    EXPECT_NE(seen[1].find(kListHelp), std::string::npos) << seen[1];
    EXPECT_NE(seen[1].find("Esc leaves without saving"), std::string::npos) << seen[1];
    EXPECT_EQ(seen[1].find(kMusicHelp), std::string::npos) << seen[1];
    EXPECT_FALSE(exists(mag.file("QP#67.CFG")));
    // Without a sound card there is no music question, and so no word of one.
    r = run_program({kQp67, "--card", "none", "--script", scripts.file("list.txt"), mag.path}, "", window_env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("music"), std::string::npos) << r.err;
    seen = titles(r.out);
    ASSERT_EQ(seen.size(), 1u) << r.out;
    EXPECT_NE(seen[0].find(kListHelp), std::string::npos) << seen[0];
    EXPECT_EQ(seen[0].find("music"), std::string::npos) << seen[0];
    // A notice (here: where the files of a magazine that cannot be written go) shows beside the
    // help, not over it.
    chmod(mag.path.c_str(), 0555);
    r = run_program({kQp67, "--script", scripts.file("first.txt"), mag.path}, "", window_env);
    chmod(mag.path.c_str(), 0755);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    seen = titles(r.out);
    ASSERT_EQ(seen.size(), 2u) << r.out;
    EXPECT_NE(seen[0].find("the reader's files go in " + data_home.path), std::string::npos) << seen[0];
    EXPECT_NE(seen[0].find(kMusicHelp), std::string::npos) << seen[0];
    // A headless run is driven by its script, with no one at the terminal to help; the Esc is
    // still reported.
    r = run_program({kQp67, "--headless", "--script", scripts.file("first.txt"), mag.path}, "", env());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("first run"), std::string::npos) << r.err;
    EXPECT_EQ(count(r.err, kNothingSaved), 1u) << r.err;
    EXPECT_EQ(titles(r.out), (std::vector<std::string>{"", ""}));
    // With the answers stored, no question is asked, and nothing is said about one.
    write_config(mag);
    const std::string to_menu = "wait 10\nkey Enter\nwait 40\nkey Enter\nwait 60\ntitle\nkey Esc\n";
    write_bytes(scripts.file("again.txt"), {to_menu.begin(), to_menu.end()});
    r = run_program({kQp67, "--script", scripts.file("again.txt"), mag.path}, "", window_env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("first run"), std::string::npos) << r.err;
    EXPECT_EQ(titles(r.out), std::vector<std::string>{"Quillorpost #67"});
}

// --setup asks the first-run questions again though the answers are stored; leaving with Esc
// keeps the old answers, and answering replaces them.
TEST_F(HostFiles, SetupAsksTheQuestionsAgain) {
    TempDir mag;
    write_bytes(mag.file("QP#67.EXE"), program);
    write_config(mag);
    const std::vector<uint8_t> before = file_bytes(mag.file("QP#67.CFG"));
    const std::string leave = "wait 30\nstate\nkey n\nwait 30\nkey Esc\n";
    write_bytes(scripts.file("leave.txt"), {leave.begin(), leave.end()});
    auto r = run_program({kQp67, "--headless", "--setup", "--script", scripts.file("leave.txt"), mag.path}, "", env());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("screen=setup"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("nothing was saved; the answers of before are kept"), std::string::npos) << r.err;
    EXPECT_EQ(file_bytes(mag.file("QP#67.CFG")), before);
    // Music no, then the Trident row (2): the file holds the new answers.
    const std::string answer = "wait 30\nkey n\nwait 30\nkey 2\nwait 30\nstate\n";
    write_bytes(scripts.file("answer.txt"), {answer.begin(), answer.end()});
    r = run_program({kQp67, "--headless", "--setup", "--script", scripts.file("answer.txt"), mag.path}, "", env());
    EXPECT_NE(r.out.find("screen=title"), std::string::npos) << r.out << r.err;
    const std::vector<uint8_t> after = file_bytes(mag.file("QP#67.CFG"));
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[0], 2);
    EXPECT_EQ(after[1], 0);
    EXPECT_NE(after, before);
}

// A save in the window names the file it wrote, on the terminal and briefly in the title.
TEST_F(HostFiles, ASaveInTheWindowNamesItsFile) {
    TempDir mag;
    write_bytes(mag.file("QP#67.EXE"), program);
    write_config(mag);
    std::string script(kSaveArticle);
    script.insert(script.rfind("key Esc"), "wait 5\ntitle\n");
    write_bytes(scripts.file("save_title.txt"), {script.begin(), script.end()});
    std::vector<std::string> window_env = env();
    window_env.push_back("SDL_VIDEODRIVER=dummy");
    auto r = run_program({kQp67, "--script", scripts.file("save_title.txt"), mag.path}, "", window_env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string saved = mag.file("QP67CIKK.024");
    EXPECT_EQ(count(r.err, "qp67: saved " + saved + "\n"), 1u) << r.err;
    EXPECT_TRUE(file_bytes(saved) == saved_article);
    const auto seen = titles(r.out);
    ASSERT_EQ(seen.size(), 1u) << r.out;
    EXPECT_NE(seen[0].find("saved " + saved), std::string::npos) << seen[0];
}

// On a terminal the shell's prompt comes on a line of its own after the module switch's
// "Ok.", which the program prints without a line end; into a pipe the output stays as printed.
TEST_F(HostFiles, ThePromptStartsOnItsOwnLineAfterOk) {
    TempDir mag;
    write_bytes(mag.file("QP#67.EXE"), program);
    write_bytes(mag.file("QP#67_1.S3M"), {1});
    write_bytes(mag.file("QP#67_2.S3M"), {1});
    const std::string command = std::string("'") + kQp67 + "' '" + mag.path + "' M";
    auto r = run_program({"/usr/bin/script", "-qec", command, "/dev/null"}, "", env());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Ok.\r\n");
    r = run_program({kQp67, mag.path, "M"}, "", env());
    EXPECT_EQ(r.out, "Ok.");
}

// A click made while the cover screen waits for its key is not acted on after the return:
// the program was not looking at the mouse then. The same click on the menu opens the article.
TEST_F(HostFiles, AClickOnTheCoverScreenDoesNotOutliveIt) {
    TempDir mag;
    write_bytes(mag.file("QP#67.EXE"), program);
    write_config(mag);
    const std::string to_menu = "wait 10\nkey Enter\nwait 40\nkey Enter\nwait 60\n";
    struct Case {
        const char* what;
        std::string script;
        const char* state;
    };
    const Case cases[] = {
        {"on the cover", to_menu + "key F10\nwait 20\nclick left 400 165\nwait 20\nkey Space\nwait 40\nstate\nkey Esc\n",
         "screen=menu"},
        {"on the menu", to_menu + "click left 400 165\nwait 40\nstate\nkey Esc\nwait 20\nkey Esc\n", "screen=article"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes(scripts.file("cover.txt"), {c.script.begin(), c.script.end()});
        auto r = run_program({kQp67, "--headless", "--script", scripts.file("cover.txt"), mag.path}, "", env());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_NE(r.out.find(c.state), std::string::npos) << r.out;
    }
}

// Keys the magazine does not use act in the window; the rest reach the PC.
TEST(HostKeys, CaptureAndFullScreenKeysStayInTheWindow) {
    struct Case {
        SDL_Keycode sym;
        uint16_t mod;
        WindowAction action;
    };
    const Case cases[] = {
        {SDLK_F5, KMOD_LCTRL, WindowAction::Screenshot}, {SDLK_F6, KMOD_RCTRL, WindowAction::Record},
        {SDLK_RETURN, KMOD_LALT, WindowAction::Fullscreen}, {SDLK_F5, KMOD_NONE, WindowAction::None},
        {SDLK_F6, KMOD_NONE, WindowAction::None},        {SDLK_F10, KMOD_LCTRL, WindowAction::None},
        {SDLK_RETURN, KMOD_NONE, WindowAction::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SDL_GetKeyName(c.sym));
        EXPECT_EQ(window_action_of(c.sym, c.mod), c.action);
    }
}

class HostCapture : public ::testing::Test {
protected:
    void SetUp() override {
        MachineOptions o;
        o.console_to_stdout = false;
        o.folder = saves.path;
        start_machine(o);
    }
    void TearDown() override {
        audio_close();
        pc_shutdown();
    }
    TempDir saves;
};

// The screenshot key writes the screen as it is into a new, time-stamped PNG in the save
// folder; a second one does not replace the first.
TEST_F(HostCapture, AScreenshotIsANewPngOfTheScreenInTheSaveFolder) {
    Regs r;
    r.ax = 0x13;
    pc_int(0x10, r);
    for (unsigned x = 0; x < 320; ++x) pc_poke(0xA0000 + 100 * 320 + x, static_cast<uint8_t>(x));
    std::string first, second;
    ASSERT_TRUE(capture_screenshot(first)) << first;
    ASSERT_TRUE(capture_screenshot(second)) << second;
    // "screenshot FOLDER/qp67-YYYYMMDD-HHMMSS.png"
    const std::string start = "screenshot " + saves.path + "/qp67-";
    ASSERT_EQ(first.rfind(start, 0), 0u) << first;
    const std::string stamp = first.substr(start.size());
    ASSERT_EQ(stamp.size(), 19u) << first;
    for (size_t i : {0u, 7u, 9u, 14u}) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(stamp[i]))) << first;
    EXPECT_EQ(stamp.substr(8, 1) + stamp.substr(15), "-.png") << first;
    EXPECT_NE(first, second);
    Frame shot, screen;
    ASSERT_TRUE(read_png(first.substr(first.find(' ') + 1), shot));
    render_frame(pc_vga(), pc_text_memory(), 0, 0, false, screen);
    EXPECT_EQ(shot.width, screen.width);
    EXPECT_TRUE(shot.pixels == screen.pixels);
}

// The recording key starts a WAV file of what is heard and, pressed again, puts it in place;
// until then only a temporary file exists.
TEST_F(HostCapture, TheRecordingKeyWritesAWavFileOfTheSound) {
    std::string error, message;
    ASSERT_TRUE(audio_open("", false, "qp67", error)) << error;
    audio_keep_running();
    ASSERT_TRUE(capture_recording_toggle(message)) << message;
    const std::string path = message.substr(std::string("recording the sound into ").size(),
                                            message.find(" (") - std::string("recording the sound into ").size());
    EXPECT_EQ(path.rfind(saves.path + "/qp67-", 0), 0u) << message;
    for (int i = 0; i < 50; ++i) {
        pc_advance(10000);
        audio_pump();
    }
    EXPECT_FALSE(exists(path));
    ASSERT_TRUE(capture_recording_toggle(message)) << message;
    EXPECT_EQ(message, "recording stopped");
    uint32_t rate = 0;
    const std::vector<int16_t> frames = wav_frames(path, &rate);
    EXPECT_EQ(rate, kAudioRate);
    // Half a second, less the output's 10 ms behind the machine.
    EXPECT_NEAR(static_cast<double>(frames.size() / 2), 0.49 * kAudioRate, 2.0);
}

// --scale never makes a window larger than the desktop; with none, the largest that fits.
TEST(HostWindow, TheScaleIsKeptOnTheDesktop) {
    struct Case {
        unsigned requested;
        int w, h;
        unsigned scale;
    };
    const Case cases[] = {
        {0, 1920, 1040, 2}, {0, 3840, 2120, 4}, {16, 1920, 1040, 2}, {1, 3840, 2120, 1},
        {3, 1920, 1040, 2}, {2, 1280, 1000, 2}, {2, 1280, 999, 1}, {0, 800, 600, 1}, {5, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.requested) + " on " + std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(window_scale(c.requested, c.w, c.h), c.scale);
    }
}

#ifdef QP_HAVE_X11
// Pumps the window's events until the X server shows the window as `want` (a negative x: at any
// place); gives up after twenty seconds, which only a fault takes.
Geometry settle(BareXServer& x, const Geometry& want) {
    Geometry g;
    for (int i = 0; i < 2000; ++i) {
        SDL_PumpEvents();
        g = x.geometry_of("Quillorpost #67");
        if (g == want || (want.x < 0 && g.w == want.w && g.h == want.h)) break;
        SDL_Delay(10);
    }
    return g;
}

// On an X server without a window manager, full screen makes the window as large as the desktop
// at its corner, so that SDL's idea of the window (which places the pointer and the picture)
// is the window the server shows; coming back restores it, and again on a second switch.
TEST(HostWindow, FullScreenWithoutAWindowManagerCoversTheDesktopAndComesBack) {
    BareXServer x;
    if (!x.start("1600x1200x24")) {
        ASSERT_EQ(x.error, "");
        GTEST_SKIP() << "no Xvfb to run a bare X server on";
    }
    // The window lives in a child process of its own: what the libraries under SDL keep until the
    // process ends stays out of this one. The child reports, after each switch, where the
    // server has the window and how large SDL thinks it is.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        setenv("DISPLAY", x.display.c_str(), 1);
        unsetenv("SDL_VIDEODRIVER");
        std::string report, error;
        if (!window_open(WindowOptions{0, false}, error) || !x.connect()) {
            report = "error " + error + "\n";
        } else {
            SDL_Window* sdl = nullptr;
            for (uint32_t id = 1; id < 16 && !sdl; ++id) sdl = SDL_GetWindowFromID(id);
            const Geometry windowed = settle(x, Geometry{-2, -2, 1280, 960});  // the scale that fits: 2
            const Geometry wanted[] = {windowed, {0, 0, 1600, 1200}, windowed, {0, 0, 1600, 1200}, windowed};
            for (unsigned i = 0; i < std::size(wanted); ++i) {
                if (i > 0) window_toggle_fullscreen();
                const Geometry g = settle(x, wanted[i]);
                int w = 0, h = 0;
                if (sdl) SDL_GetWindowSize(sdl, &w, &h);
                std::ostringstream line;
                line << g.x << " " << g.y << " " << g.w << " " << g.h << " " << w << " " << h << "\n";
                report += line.str();
            }
        }
        if (write(fds[1], report.data(), report.size()) < 0) _exit(2);
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << report;
    ASSERT_EQ(report.rfind("error", 0), std::string::npos) << report;
    std::istringstream lines(report);
    std::vector<Geometry> seen;
    for (Geometry g; lines >> g.x >> g.y >> g.w >> g.h;) {
        int w, h;
        lines >> w >> h;
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(g.w, g.h)) << "SDL's window is not the server's: " << g;
        seen.push_back(g);
    }
    ASSERT_EQ(seen.size(), 5u) << report;
    EXPECT_EQ(seen[0].w, 1280);
    EXPECT_EQ(seen[0].h, 960);
    for (unsigned i : {1u, 3u}) EXPECT_EQ(seen[i], (Geometry{0, 0, 1600, 1200})) << "switch " << i;
    for (unsigned i : {2u, 4u}) EXPECT_EQ(seen[i], seen[0]) << "switch " << i;
}
#endif

// What the WAV file and the sound device get: each 44.1 kHz frame on the straight line between
// the two card frames it lies between, and silence (with the position held) while the card has
// not made the next one. Checked against that plain rule for upsampling, the same rate,
// downsampling by whole and broken steps, mono and stereo card bytes and the GF1's frames, fed
// and taken in uneven pieces (stereo ones ending inside a pair) and long enough for the
// consumed frames to be dropped.
TEST(HostAudio, TheResamplerDrawsStraightLinesBetweenTheCardsFrames) {
    struct Case {
        uint64_t num, den;
        int source;  // 0: stereo bytes, 1: mono bytes, 2: 16-bit frames
    } cases[] = {{1000000, 90, 0}, {1000000, 45, 1}, {22050, 1, 0}, {617400, 14, 2}, {617400, 32, 2},
                 {96000, 1, 2},    {200000, 1, 0},  {1, 1, 1},     {44099, 1, 2}};
    uint32_t seed = 14;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.num << "/" << c.den << " source " << c.source);
        Resampler r;
        r.rate_num = c.num;
        r.rate_den = c.den;
        const uint64_t step = (c.num << 32) / (c.den * kAudioRate);
        std::vector<int16_t> input, out, expected;  // every card frame so far, as left and right
        std::vector<uint8_t> stream;                    // every card byte so far
        size_t used = 0;                                // bytes of `stream` in `input`
        uint64_t position = 0;                          // 32.32, in card frames from the first
        for (int piece = 0; piece < 400; ++piece) {
            const unsigned made = next() % 1200;
            if (c.source == 2) {
                std::vector<int16_t> frames(2 * made);
                for (auto& v : frames) v = static_cast<int16_t>(next());
                resampler_add_frames(r, frames);
                input.insert(input.end(), frames.begin(), frames.end());
            } else {
                // Stereo pieces of any length: the card's clock ends a piece inside a pair as
                // often as not, and the pairs run on across pieces.
                const bool stereo = c.source == 0;
                std::vector<uint8_t> bytes(stereo ? 2 * made + next() % 2 : made);
                for (auto& b : bytes) b = static_cast<uint8_t>(next());
                resampler_add_bytes(r, bytes, stereo);
                stream.insert(stream.end(), bytes.begin(), bytes.end());
                for (; used + (stereo ? 2 : 1) <= stream.size(); used += stereo ? 2 : 1) {
                    const uint8_t left = stream[used], right = stream[stereo ? used + 1 : used];
                    input.push_back(static_cast<int16_t>((left - 128) * 256));
                    input.push_back(static_cast<int16_t>((right - 128) * 256));
                }
            }
            const unsigned wanted = next() % 1500;
            r.rate_num = c.num;
            resample(r, wanted, out);
            for (unsigned j = 0; j < wanted; ++j) {
                const uint64_t at = position >> 32;
                if (at + 1 >= input.size() / 2) {
                    expected.insert(expected.end(), 2, int16_t{0});
                    continue;
                }
                const int64_t t = static_cast<int64_t>((position >> 16) & 0xFFFF);
                for (int side = 0; side < 2; ++side) {
                    const int64_t a = input[2 * at + side], b = input[2 * at + 2 + side];
                    expected.push_back(static_cast<int16_t>(a + (((b - a) * t) >> 16)));
                }
                position += step;
            }
        }
        ASSERT_GT(input.size(), 2u * 65536);
        ASSERT_EQ(out.size(), expected.size());
        for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], expected[i]) << "value " << i;
    }
}

}  // namespace
