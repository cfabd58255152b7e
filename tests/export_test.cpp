// qpmake export: the issue as a static website, on the sample issue in both layouts.
#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <regex>
#include <set>

#include "data/issue_data.h"
#include "data/layout.h"
#include "tests/support/issue_fixture.h"
#include "tools/qpmake/reader.h"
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
        std::snprintf(name, sizeof name, kind == layout::kKindPicture ? "picture-%03u.png" : "article-%03u.html", i);
        EXPECT_NE(index.find(std::string("href=\"") + name + "\""), std::string::npos) << name;
        EXPECT_TRUE(written.count(name)) << name;
        if (kind == layout::kKindArticle) {
            const std::string page = text_of(dir + "/" + name);
            EXPECT_NE(page.find("href=\"index.html\""), std::string::npos) << name << " links back";
            EXPECT_NE(page.find("Quillorpost #67"), std::string::npos) << name << " names the magazine";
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
    EXPECT_NE(text_of(site + "/index.html").find("<img class=\"cel\" src=\"cel-UJ.png\" alt=\"cel UJ\">"), std::string::npos);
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
    for (const char* page : {"index.html", "article-024.html", "article-028.html", "article-105.html", "article-144.html", "article-410.html"}) {
        auto r = run_program({tidy, "-q", "-e", dir.file("site") + "/" + page});
        EXPECT_EQ(r.exit_code, 0) << page << ":\n" << r.err << r.out;
    }
}

}  // namespace
