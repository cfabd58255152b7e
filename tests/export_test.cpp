// qpmake export: the issue as a static website, on the sample issue in both layouts.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <regex>
#include <sstream>
#include <set>

#include "data/issue_data.h"
#include "data/layout.h"
#include "tests/support/issue_fixture.h"
#include "tests/support/s3m_builder.h"
#include "text/reader.h"
#include "tools/qpmake/stored_layout.h"

namespace {

const std::string kSample = std::string(QP_BINARY_DIR) + "/issue/QP#67.EXE";

std::string text_of(const std::string& path) {
    const auto b = file_bytes(path);
    return {b.begin(), b.end()};
}

std::set<std::string> files_in(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// A PNG as 8-bit RGB, or empty.
std::vector<uint8_t> png_rgb(const std::string& path, unsigned& w, unsigned& h) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    w = image.width;
    h = image.height;
    return rgb;
}

// Every item of the program file is linked from the index, to a file that is there; article
// 24's first sentence is in its page.
void expect_a_whole_site(const std::string& program, const std::string& dir) {
    ProgramFile file;
    std::string error;
    ASSERT_TRUE(open_program_file(program, file, error)) << error;
    const std::string index = text_of(dir + "/index.html");
    ASSERT_FALSE(index.empty());
    const auto written = files_in(dir);
    unsigned items = 0;
    for (unsigned i = 0; i < layout::kMenuLines; ++i) {
        const uint8_t kind = item_kind(file.data, i);
        if (kind == layout::kKindNone) continue;
        ++items;
        char name[32];
        std::snprintf(name, sizeof name, kind == layout::kKindPicture ? "picture-%03u.html" : "article-%03u.html", i);
        EXPECT_NE(index.find(std::string("href=\"") + name + "\""), std::string::npos) << name;
        EXPECT_TRUE(written.count(name)) << name;
        const std::string page = text_of(dir + "/" + name);
        EXPECT_NE(page.find("href=\"index.html#page-" + std::to_string(i / 40 + 1) + "\""), std::string::npos) << name << " links back";
        EXPECT_NE(page.find("Quillorpost #67"), std::string::npos) << name << " names the magazine";
        if (kind == layout::kKindPicture) {
            std::snprintf(name, sizeof name, "picture-%03u.png", i);
            EXPECT_NE(page.find(std::string("src=\"") + name + "\""), std::string::npos) << name << " is shown on its page";
            EXPECT_TRUE(written.count(name)) << name;
        }
    }
    EXPECT_GT(items, 20u);
    const std::string welcome = text_of(dir + "/article-024.html");
    EXPECT_NE(welcome.find("Quillorpost is a disk magazine: a single program that carries its own"), std::string::npos);
    EXPECT_NE(welcome.find("<h3 class=\"line\"><strong class=\"hl\">WELCOME ABOARD</strong></h3>"), std::string::npos) << "a heading";
    EXPECT_NE(welcome.find("<em class=\"acc\">How to move around</em>"), std::string::npos) << "an accent";
    EXPECT_TRUE(written.count("module-1.s3m") && written.count("module-2.s3m") && written.count("style.css"));
}

TEST(Export, TheSampleIssueBecomesASite) {
    TempDir dir;
    const std::string site = dir.file("site");
    auto r = run_program({QP_QPMAKE, "export", kSample, site});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    expect_a_whole_site(kSample, site);
    // The Hungarian article in UTF-8, a cel in place, and the cel's colour 0 see-through.
    const std::string arviz = text_of(site + "/article-105.html");
    EXPECT_NE(arviz.find("áéíóöőúüű"), std::string::npos);
    EXPECT_NE(text_of(site + "/article-028.html").find("&lt;        previous page"), std::string::npos) << "markup characters escaped";
    EXPECT_NE(text_of(site + "/index.html").find("<img class=\"cel\" src=\"cel-UJ.png\" alt=\"NEW\">"), std::string::npos);
    unsigned w = 0, h = 0;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (site + "/cel-UJ.png").c_str()));
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr));
    EXPECT_EQ(rgba[3], 0) << "the corner of the oval is see-through";
    EXPECT_EQ(rgba[(24 * image.width + 56) * 4 + 3], 255) << "its middle is not";

    // The same program file gives the same bytes.
    const std::string again = dir.file("again");
    ASSERT_EQ(run_program({QP_QPMAKE, "export", kSample, again}).exit_code, 0);
    for (const auto& name : files_in(site)) EXPECT_EQ(file_bytes(site + "/" + name), file_bytes(again + "/" + name)) << name;

    // The fractal's PNG is the reader's own picture: the headless screenshot of item 25.
    const auto picture = png_rgb(site + "/picture-025.png", w, h);
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
    TempDir reader;
    write_bytes(reader.file("QP#67.EXE"), file_bytes(kSample));
    write_config(reader);
    const std::string script = "wait 10\nkey Enter\nwait 40\nkey Enter\nwait 60\nkey Down\nwait 3\nkey Enter\nwait 90\nshot p.png\nkey Esc\nwait 90\nkey Esc\n";
    write_bytes(reader.file("s.txt"), {script.begin(), script.end()});
    r = run_program({QP_QP67, "--headless", "--dir", reader.path, "--script", reader.file("s.txt")}, reader.path);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    unsigned sw = 0, sh = 0;
    const auto shot = png_rgb(reader.file("p.png"), sw, sh);
    ASSERT_EQ(sw, 640u);
    EXPECT_TRUE(shot == picture) << "the exported picture differs from the reader's screen";
}

// The sample issue's articles in Hungarian; every other article is English. Kept here, and
// changed with the articles.
const std::set<unsigned> kHungarianArticles = {104, 105, 106, 107};

// Every file of the site is reached from the index, by links from page to page: nothing is
// written that no page shows or links to.
std::set<std::string> reached_from_index(const std::string& dir) {
    std::set<std::string> reached = {"index.html"};
    std::vector<std::string> open = {"index.html"};
    const std::regex link("(?:href|src)=\"([^\"#]+)");
    while (!open.empty()) {
        const std::string page = text_of(dir + "/" + open.back());
        open.pop_back();
        for (std::sregex_iterator it(page.begin(), page.end(), link), end; it != end; ++it) {
            const std::string name = (*it)[1];
            if (reached.insert(name).second && name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0) open.push_back(name);
        }
    }
    return reached;
}

// The site as a reader's: each page in the language of its words, an article's wrapped lines
// in paragraphs with its other lines as they stand, each picture on a page of its own with a
// way back and on, the cover screen and the music menu with its message, the masthead as text,
// a cel told by the words it shows, and no file that no page reaches.
TEST(Export, TheSiteReadsAsAReadersSite) {
    TempDir dir;
    const std::string site = dir.file("site");
    auto r = run_program({QP_QPMAKE, "export", kSample, site});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ProgramFile file;
    std::string error;
    ASSERT_TRUE(open_program_file(kSample, file, error)) << error;
    for (unsigned item = 0; item < layout::kMenuLines; ++item) {
        if (item_kind(file.data, item) != layout::kKindArticle) continue;
        char name[32];
        std::snprintf(name, sizeof name, "article-%03u.html", item);
        const std::string want = kHungarianArticles.count(item) ? "hu" : "en";
        EXPECT_NE(text_of(site + "/" + name).find("<html lang=\"" + want + "\">"), std::string::npos) << name << " is not marked " << want;
    }
    const std::string hungarian = text_of(site + "/article-104.html");
    EXPECT_NE(hungarian.find("<h2 lang=\"en\">Page 1 of 1</h2>"), std::string::npos) << "the site's own words stay English";

    const std::string welcome = text_of(site + "/article-024.html");
    EXPECT_NE(welcome.find("<p class=\"paragraph\">Quillorpost is a disk magazine: a single program that carries its own articles, pictures "
                           "and music. You are reading issue 67, made again from scratch so that it runs on a machine of today.</p>"),
              std::string::npos)
        << welcome;
    EXPECT_NE(welcome.find("<p class=\"line\">  Enter             open what the bar stands on</p>"), std::string::npos) << "a table's line";
    const std::string commands = text_of(site + "/article-144.html");
    EXPECT_NE(commands.find("<section id=\"page-2\">\n<h2>Page 2 of "), std::string::npos) << "where each page starts";

    const std::string picture = text_of(site + "/picture-025.html");
    for (const char* part : {"<h1>Fractal morning (picture)</h1>", "<img class=\"picture\" src=\"picture-025.png\" width=\"640\" height=\"480\" alt=\"Fractal morning (picture)\">",
                             "<a href=\"article-024.html\">Previous: Welcome aboard</a>", "<a href=\"article-026.html\">Next: How to read this magazine</a>"})
        EXPECT_NE(picture.find(part), std::string::npos) << part << "\n" << picture;

    const std::string index = text_of(site + "/index.html");
    EXPECT_NE(index.find("<h3>CONTENTS</h3>"), std::string::npos);
    EXPECT_EQ(index.find("<h3>   QUILLORPOST #67</h3>"), std::string::npos) << "the masthead is no heading";
    EXPECT_NE(index.find("<p class=\"line\"><strong class=\"hl\"> In this issue"), std::string::npos);
    EXPECT_NE(index.find("<li lang=\"hu\"><a href=\"article-104.html\">K\xC3\xB6sz\xC3\xB6nt\xC5\x91</a></li>"), std::string::npos);

    const std::string cover = text_of(site + "/cover.html");
    EXPECT_NE(cover.find("aria-label=\"Left File Command Options Right; .. UP--DIR;"), std::string::npos) << cover.substr(0, 1200);
    EXPECT_NE(cover.find("<span class=\"c0 b3\"> Left     File"), std::string::npos) << "the screen in its colours";
    const std::string music = text_of(site + "/music.html");
    EXPECT_NE(music.find("<li><a href=\"module-1.s3m\">Quiet Harbour</a>"), std::string::npos) << music;
    EXPECT_NE(music.find("<li>--- No Music ---</li>"), std::string::npos) << music;
    EXPECT_NE(music.find("<blockquote lang=\"hu\"><p>Minek v\xC3\xA1logatsz, ha nem k\xC3\xA9rt\xC3\xA9l zen\xC3\xA9t ?!</p></blockquote>"),
              std::string::npos)
        << music;

    // What the site holds and what its pages reach are the same files.
    std::set<std::string> held = files_in(site);
    held.erase(".qpmake-export");
    held.erase("style.css");
    std::set<std::string> reached = reached_from_index(site);
    reached.erase("style.css");
    EXPECT_EQ(held, reached);
    EXPECT_TRUE(held.count("cel-UJ.png") && held.count("cel-MUSIC.png"));
    EXPECT_FALSE(held.count("cel-STAR1.png")) << "a cel no page shows";
}

TEST(Export, TheStoredLayoutBecomesASiteToo) {
    TempDir dir;
    std::vector<uint8_t> stored;
    std::string error;
    ASSERT_TRUE(write_stored_layout(file_bytes(kSample), 3, stored, error)) << error;
    write_bytes(dir.file("STORED.EXE"), stored);
    auto r = run_program({QP_QPMAKE, "export", dir.file("STORED.EXE"), dir.file("site")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    expect_a_whole_site(dir.file("STORED.EXE"), dir.file("site"));
}

// A folder with files of its own is refused and left as it was, unless --force; an export's own
// folder may be written again.
TEST(Export, ItWritesOnlyWhereItMay) {
    TempDir dir;
    const std::string site = dir.file("site");
    ASSERT_EQ(run_program({QP_QPMAKE, "export", kSample, site}).exit_code, 0);
    ASSERT_EQ(run_program({QP_QPMAKE, "export", kSample, site}).exit_code, 0) << "its own folder";

    const std::string mine = dir.file("mine");
    ASSERT_EQ(::mkdir(mine.c_str(), 0777), 0);
    write_bytes(mine + "/notes.txt", {'h', 'i'});
    auto r = run_program({QP_QPMAKE, "export", kSample, mine});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("notes.txt"), std::string::npos) << r.err;
    EXPECT_EQ(files_in(mine), std::set<std::string>{"notes.txt"});
    r = run_program({QP_QPMAKE, "export", kSample, mine, "--force"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(files_in(mine).count("index.html"));
    EXPECT_EQ(file_bytes(mine + "/notes.txt"), (std::vector<uint8_t>{'h', 'i'}));

    write_bytes(dir.file("plain"), {'x'});
    EXPECT_EQ(run_program({QP_QPMAKE, "export", kSample, dir.file("plain")}).exit_code, 1) << "a file, not a folder";
    EXPECT_EQ(run_program({QP_QPMAKE, "export", kSample}).exit_code, 2);
}

// The pages pass an HTML validator (Debian's tidy, which the test command installs).
TEST(Export, ThePagesAreValidHtml) {
    const char* const tidy = "/usr/bin/tidy";
    if (::access(tidy, X_OK) != 0) GTEST_SKIP() << "tidy is not installed";
    TempDir dir;
    ASSERT_EQ(run_program({QP_QPMAKE, "export", kSample, dir.file("site")}).exit_code, 0);
    for (const char* page : {"index.html", "article-024.html", "article-028.html", "article-105.html", "article-144.html", "article-410.html",
                             "picture-025.html", "cover.html", "music.html"}) {
        auto r = run_program({tidy, "-q", "-e", dir.file("site") + "/" + page});
        EXPECT_EQ(r.exit_code, 0) << page << ":\n" << r.err << r.out;
    }
    // The index with its links to the modules' WAV files.
    ASSERT_EQ(run_program({QP_QPMAKE, "export", kSample, dir.file("heard"), "--wav"}).exit_code, 0);
    auto r = run_program({tidy, "-q", "-e", dir.file("heard") + "/index.html"});
    EXPECT_EQ(r.exit_code, 0) << r.err << r.out;
}

// The facts of a WAV file's 44-byte header as the player's renders write it (PCM, 16-bit
// stereo at 44,100 Hz, its lengths those of the file), and its frames; -1 for anything else.
long wav_frame_count(const std::string& path) {
    const auto b = file_bytes(path);
    if (b.size() < 44) return -1;
    auto le = [&](size_t at, unsigned n) {
        uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i) v |= uint32_t{b[at + i]} << (8 * i);
        return v;
    };
    const bool ok = std::memcmp(b.data(), "RIFF", 4) == 0 && le(4, 4) == b.size() - 8 && std::memcmp(b.data() + 8, "WAVEfmt ", 8) == 0 &&
                    le(16, 4) == 16 && le(20, 2) == 1 && le(22, 2) == 2 && le(24, 4) == 44100 && le(28, 4) == 44100 * 4 &&
                    le(32, 2) == 4 && le(34, 2) == 16 && std::memcmp(b.data() + 36, "data", 4) == 0 && le(40, 4) == b.size() - 44;
    return ok ? static_cast<long>(b.size() - 44) / 4 : -1;
}

// From qpplay's --trace while it plays on the card: the time at which the song first reads a
// row again (the sample issue's modules have no pattern loops), or -1.
double first_row_again(const std::string& trace) {
    std::set<std::pair<int, unsigned>> seen;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        double t = 0;
        int order = 0;
        unsigned pattern = 0, row = 0;
        if (std::sscanf(line.c_str(), "t=%lf order=%d pattern=%u row=%u", &t, &order, &pattern, &row) == 4 &&
            !seen.insert({order, row}).second)
            return t;
    }
    return -1;
}

// A module that plays more than ten minutes before it comes back to a row: one pattern of a
// note every sixteen rows, at the slowest speed and tempo, five times over (155 s each).
std::vector<uint8_t> endless_module() {
    S3mLayout m;
    m.speed = 31;
    m.tempo = 32;
    m.orders = {0, 0, 0, 0, 0, 255};
    for (unsigned row = 0; row < 64; row += 16) m.patterns[0].push_back({row, 0, note(4, row / 16), 1});
    m.loop_end = m.sample_length;  // the note sounds on
    return build_s3m(m);
}

// With --wav each module is also a WAV file beside its S3M, linked from the index, the player's
// own render on the Sound Blaster 16: byte for byte what qpplay --wav makes of the module taken
// out of the program file, to the song's end, or ten minutes of a song that has none by then. A
// module the player does not take has none. Without --wav there are no WAV files and no links.
// Either way the same program file gives the same bytes.
TEST(Export, TheModulesAsWavFilesOnlyWhenAsked) {
    TempDir dir;
    IssueSources sources = test_issue_sources();
    sources.module1 = endless_module();
    sources.module2 = {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'u', 'l', 'e'};
    write_test_issue(dir, sources);
    const std::string endless = dir.file("QP#67.EXE");
    struct Case {
        const char* what;
        std::string program;
        bool wav;
        bool twice;                             // exported twice, the same bytes both times
        std::vector<unsigned> rendered;         // modules with a WAV file
        std::vector<std::string> with_qpplay;   // qpplay's options that make the same
    };
    const Case cases[] = {
        {"the sample issue", kSample, false, true, {}, {}},
        {"the sample issue with --wav", kSample, true, true, {1, 2}, {}},
        {"a module without end, and none", endless, true, false, {1}, {"--seconds", "600"}},
    };
    unsigned n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string site = dir.file("site" + std::to_string(++n)), again = dir.file("again" + std::to_string(n));
        for (const std::string& to : {site, again}) {
            if (to == again && !c.twice) break;
            std::vector<std::string> argv = {QP_QPMAKE, "export", c.program, to};
            if (c.wav) argv.push_back("--wav");
            auto r = run_program(argv);
            ASSERT_EQ(r.exit_code, 0) << r.err;
        }
        const auto written = files_in(site);
        if (c.twice) {
            EXPECT_EQ(files_in(again), written);
            for (const auto& name : written) EXPECT_TRUE(file_bytes(site + "/" + name) == file_bytes(again + "/" + name)) << name;
        }
        const std::string index = text_of(site + "/index.html");
        for (unsigned m : {1u, 2u}) {
            SCOPED_TRACE("module " + std::to_string(m));
            const std::string wav = "module-" + std::to_string(m) + ".wav";
            const bool rendered = std::count(c.rendered.begin(), c.rendered.end(), m) > 0;
            EXPECT_EQ(written.count(wav), rendered ? 1u : 0u);
            EXPECT_EQ(index.find("href=\"" + wav + "\"") != std::string::npos, rendered);
            EXPECT_NE(index.find("href=\"module-" + std::to_string(m) + ".s3m\""), std::string::npos);
            if (!rendered) continue;
            const std::string module = dir.file("m.s3m"), heard = dir.file("m.wav");
            auto r = run_program({QP_QPMAKE, "extract", c.program, "--stream", "module" + std::to_string(m), "-o", module});
            ASSERT_EQ(r.exit_code, 0) << r.err;
            std::vector<std::string> argv = {QP_BINARY_DIR "/qpplay", "--wav", heard, "--trace", module};
            argv.insert(argv.end(), c.with_qpplay.begin(), c.with_qpplay.end());
            r = run_program(argv);
            ASSERT_EQ(r.exit_code, 0) << r.err;
            const long frames = wav_frame_count(site + "/" + wav);
            ASSERT_GT(frames, 0) << "not a 16-bit stereo WAV at 44,100 Hz";
            EXPECT_TRUE(file_bytes(site + "/" + wav) == file_bytes(heard)) << "not what qpplay renders";
            if (c.with_qpplay.empty()) {
                // To the song's end, and a tenth of a second for the card to play out what it had
                // (less the 10 ms the output runs behind the card), within the trace's rounding.
                const double end = first_row_again(r.out);
                ASSERT_GT(end, 30);
                EXPECT_NEAR(static_cast<double>(frames), (end + 0.1 - 0.01) * 44100, 50);
            } else {
                EXPECT_EQ(frames, 600L * 44100) << "ten minutes exactly";
            }
        }
    }
}

// An export's own files that a later export does not write are taken away with their links, and
// are not counted as the folder's own files: the WAVs when the later one is without --wav. What
// the folder's list names is only removed when it is of the kind an export writes.
TEST(Export, ALaterExportTakesAwayWhatItNoLongerWrites) {
    TempDir dir;
    const std::string site = dir.file("site");
    ASSERT_EQ(run_program({QP_QPMAKE, "export", kSample, site, "--wav"}).exit_code, 0);
    ASSERT_TRUE(files_in(site).count("module-1.wav") && files_in(site).count("module-2.wav"));
    write_bytes(site + "/notes.txt", {'h', 'i'});
    auto list = file_bytes(site + "/.qpmake-export");
    for (char c : std::string("notes.txt\n")) list.push_back(static_cast<uint8_t>(c));
    write_bytes(site + "/.qpmake-export", list);
    auto r = run_program({QP_QPMAKE, "export", kSample, site});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto written = files_in(site);
    EXPECT_FALSE(written.count("module-1.wav") || written.count("module-2.wav"));
    EXPECT_EQ(text_of(site + "/index.html").find(".wav"), std::string::npos);
    EXPECT_EQ(text_of(site + "/.qpmake-export").find(".wav"), std::string::npos);
    EXPECT_EQ(file_bytes(site + "/notes.txt"), (std::vector<uint8_t>{'h', 'i'})) << "a file of the user's stays";
    r = run_program({QP_QPMAKE, "export", kSample, site, "--wav"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(files_in(site).count("module-1.wav"));

    // An export that fails part way (its own second WAV since made a folder) still counts what
    // it wrote as its own: the next export takes the folder without --force.
    const std::string failed = dir.file("failed");
    ASSERT_EQ(run_program({QP_QPMAKE, "export", kSample, failed}).exit_code, 0);
    list = file_bytes(failed + "/.qpmake-export");
    for (char c : std::string("module-2.wav\n")) list.push_back(static_cast<uint8_t>(c));
    write_bytes(failed + "/.qpmake-export", list);
    ASSERT_EQ(::mkdir((failed + "/module-2.wav").c_str(), 0777), 0);
    r = run_program({QP_QPMAKE, "export", kSample, failed, "--wav"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("module-2.wav"), std::string::npos) << r.err;
    EXPECT_TRUE(files_in(failed).count("module-1.wav"));
    ASSERT_EQ(::rmdir((failed + "/module-2.wav").c_str()), 0);
    r = run_program({QP_QPMAKE, "export", kSample, failed});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(files_in(failed).count("module-1.wav"));
}

// The list in the folder is only trusted so far: a name on it that is now a link or a folder,
// or one that is not quite an export's name, is left where it is and stays on the list, so
// that the folder still counts as the export's own.
TEST(Export, AListedNameIsRemovedOnlyAsAnExportsOwnFile) {
    TempDir dir;
    const std::string site = dir.file("site");
    ASSERT_EQ(run_program({QP_QPMAKE, "export", kSample, site}).exit_code, 0);
    write_bytes(dir.file("recording.wav"), {'m', 'i', 'n', 'e'});
    ASSERT_EQ(::symlink("../recording.wav", (site + "/module-1.wav").c_str()), 0);
    ASSERT_EQ(::mkdir((site + "/module-2.wav").c_str(), 0777), 0);
    const std::vector<std::string> near_names = {"article-0zz.html", "picture-.png", "cel-A_B.png", "article-024.html.bak"};
    for (const auto& name : near_names) write_bytes(site + "/" + name, {'u'});
    auto list = file_bytes(site + "/.qpmake-export");
    for (const auto& name : near_names)
        for (char c : name + "\n") list.push_back(static_cast<uint8_t>(c));
    for (char c : std::string("module-1.wav\nmodule-2.wav\n")) list.push_back(static_cast<uint8_t>(c));
    write_bytes(site + "/.qpmake-export", list);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "the export after the list was changed" : "the one after it, without --force");
        const auto r = run_program({QP_QPMAKE, "export", kSample, site});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        struct stat st;
        ASSERT_EQ(::lstat((site + "/module-1.wav").c_str(), &st), 0) << "the link is gone";
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_EQ(file_bytes(site + "/module-1.wav"), (std::vector<uint8_t>{'m', 'i', 'n', 'e'}));
        ASSERT_EQ(::lstat((site + "/module-2.wav").c_str(), &st), 0) << "the folder is gone";
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        for (const auto& name : near_names) EXPECT_EQ(file_bytes(site + "/" + name), std::vector<uint8_t>{'u'}) << name;
        EXPECT_EQ(text_of(site + "/index.html").find(".wav"), std::string::npos);
    }
}

// With --force a file of the user's that has a name the export would give one of its own is
// never written over: the export is refused, naming it, before it writes anything. One whose
// name this export does not write stays beside the site, and is not taken for the export's.
TEST(Export, ForceNeverWritesOverAUsersFile) {
    ProgramFile file;
    std::string error;
    ASSERT_TRUE(open_program_file(kSample, file, error)) << error;
    std::string picture;
    for (unsigned i = 0; i < layout::kMenuLines && picture.empty(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "picture-%03u.png", i);
        if (item_kind(file.data, i) == layout::kKindPicture) picture = name;
    }
    ASSERT_FALSE(picture.empty());
    const std::vector<uint8_t> mine = {'m', 'y', ' ', 'f', 'i', 'l', 'e'};
    TempDir dir;
    std::string upper_picture = picture;
    for (char& c : upper_picture) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Names that differ from the export's only in case are the user's too: a folder that ignores
    // case holds one file for both.
    for (const std::string& name : {std::string("index.html"), std::string("article-024.html"), picture,
                                    std::string("module-2.s3m"), std::string("module-1.wav"), std::string("style.css"),
                                    std::string("INDEX.HTML"), std::string("Style.css"), std::string("ARTICLE-024.HTML"),
                                    upper_picture, std::string("Module-1.WAV")}) {
        SCOPED_TRACE(name);
        const std::string site = dir.file(name + "-site");
        ASSERT_EQ(::mkdir(site.c_str(), 0777), 0);
        write_bytes(site + "/" + name, mine);
        const auto r = run_program({QP_QPMAKE, "export", kSample, site, "--force", "--wav"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(files_in(site), std::set<std::string>{name}) << "something was written";
        EXPECT_EQ(file_bytes(site + "/" + name), mine);
    }

    // A WAV of the user's beside an export without --wav: left, and not listed, so that the next
    // export does not take it away as its own.
    const std::string site = dir.file("beside");
    ASSERT_EQ(::mkdir(site.c_str(), 0777), 0);
    write_bytes(site + "/module-1.wav", mine);
    for (int round = 0; round < 2; ++round) {
        const auto r = run_program({QP_QPMAKE, "export", kSample, site, "--force"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(file_bytes(site + "/module-1.wav"), mine);
        EXPECT_EQ(text_of(site + "/.qpmake-export").find("module-1.wav"), std::string::npos);
    }
    EXPECT_EQ(run_program({QP_QPMAKE, "export", kSample, site, "--force", "--wav"}).exit_code, 1);
    EXPECT_EQ(file_bytes(site + "/module-1.wav"), mine);

    // A listed page whose item is gone is taken away only under its own name: a file of the
    // user's whose name differs in case stays.
    const std::string later = dir.file("later");
    ASSERT_EQ(run_program({QP_QPMAKE, "export", kSample, later}).exit_code, 0);
    auto list = file_bytes(later + "/.qpmake-export");
    for (char c : std::string("article-400.html\n")) list.push_back(static_cast<uint8_t>(c));
    write_bytes(later + "/.qpmake-export", list);
    write_bytes(later + "/ARTICLE-400.HTML", mine);
    const auto r = run_program({QP_QPMAKE, "export", kSample, later, "--force"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(file_bytes(later + "/ARTICLE-400.HTML"), mine);
    EXPECT_EQ(text_of(later + "/.qpmake-export").find("article-400"), std::string::npos);
}

// A program file whose cels are damaged (its mark gone, its pixels cut short, a few bytes only)
// exports the rest: a damaged cel is left out, no PNG made of it and no image of it on the page
// that names it, and the cels that are whole show as before.
TEST(Export, ADamagedCelIsLeftOut) {
    auto cel = [](unsigned w, unsigned h) {
        std::vector<uint8_t> c(32 + 768 + size_t{w} * h, 9);
        c[0] = 0x19, c[1] = 0x91, c[2] = static_cast<uint8_t>(w), c[3] = 0, c[4] = static_cast<uint8_t>(h), c[5] = 0;
        return c;
    };
    IssueSources s = test_issue_sources();
    // A mark wrong in either byte alone is as good as none.
    std::vector<uint8_t> no_mark = cel(8, 4), first_wrong = cel(8, 4), second_wrong = cel(8, 4), cut = cel(8, 4);
    no_mark[0] = no_mark[1] = 0;
    first_wrong[0] = 0x18;
    second_wrong[1] = 0x90;
    cut.resize(cut.size() - 1);
    s.cels = {{"WHOLE", cel(8, 4)}, {"NOMARK", no_mark}, {"FIRST", first_wrong}, {"SECOND", second_wrong},
              {"CUT", cut}, {"TINY", {0x19, 0x91, 8}}};
    const std::string text = "\xFDWHOLE.CEL\r\n\xFDNOMARK.CEL\r\n\xFD" "FIRST.CEL\r\n\xFDSECOND.CEL\r\n\xFD"
                             "CUT.CEL\r\n\xFDTINY.CEL\r\nThe end.\r\n\x1A";
    s.items[0].data.assign(text.begin(), text.end());  // item 24
    TempDir dir;
    const std::string program = write_test_issue(dir, s);
    ASSERT_FALSE(program.empty());
    auto r = run_program({QP_QPMAKE, "export", program, dir.file("site")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto files = files_in(dir.file("site"));
    EXPECT_TRUE(files.count("cel-WHOLE.png"));
    for (const char* name : {"cel-NOMARK.png", "cel-FIRST.png", "cel-SECOND.png", "cel-CUT.png", "cel-TINY.png"}) EXPECT_FALSE(files.count(name)) << name;
    const std::string page = text_of(dir.file("site/article-024.html"));
    EXPECT_NE(page.find("src=\"cel-WHOLE.png\""), std::string::npos) << page;
    size_t images = 0;
    for (size_t at = page.find("<img"); at != std::string::npos; at = page.find("<img", at + 1)) ++images;
    EXPECT_EQ(images, 1u) << page;
    EXPECT_NE(page.find("The end."), std::string::npos);
}

}  // namespace
