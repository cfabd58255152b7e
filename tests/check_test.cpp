// qpmake check and build on source folders with mistakes: each bad folder gives its message at
// the file, line and column at fault, every problem of a folder is reported in one run, and
// nothing is written.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cmath>
#include <functional>
#include <png.h>
#include <zlib.h>
#include <regex>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/issue_fixture.h"
#include "tests/support/s3m_builder.h"
#include "data/issue_data.h"
#include "data/layout.h"
#include "tools/qpmake/art.h"
#include "text/reader.h"
#include "tools/qpmake/png_import.h"

namespace {

const std::string kQpmake = QP_QPMAKE;

// Copies by length, so a NUL inside the string reaches the file too; the "a NUL byte" case needs
// that.
std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A PCX picture of one colour: header fields as given, run-length lines, palette block.
struct PcxShape {
    // The cases fill this by position: in {640, 480, 8, 1, -1, 320} the sixth value is the
    // resolution. A new field therefore goes at the end, or the rows change their meaning without
    // an error.
    unsigned width = 640, height = 480, bits = 8, planes = 1;
    int per_line = -1, resolution = -1;  // -1: the width
    bool palette = true;
    size_t padding = 0;  // zero bytes between the pixels and the palette
};

// Builds the file in its order on disk: a 128-byte header, the run-length lines, optional padding,
// then the palette block of 769 bytes. The shape's fields go into the header unchecked, so a case
// can make a header that contradicts the pixels.
std::vector<uint8_t> make_pcx(const PcxShape& p) {
    std::vector<uint8_t> f(128, 0);
    const unsigned per_line = p.per_line < 0 ? p.width : static_cast<unsigned>(p.per_line);
    const unsigned resolution = p.resolution < 0 ? p.width : static_cast<unsigned>(p.resolution);
    f[0] = 0x0A, f[1] = 5, f[2] = 1, f[3] = static_cast<uint8_t>(p.bits);
    auto put16 = [&](size_t at, unsigned v) { f[at] = static_cast<uint8_t>(v), f[at + 1] = static_cast<uint8_t>(v >> 8); };
    // The header stores the last column and row, not the size: a width of 640 is written as 639.
    // The preview and import tests read it back with the same rule.
    put16(8, p.width - 1);
    put16(10, p.height - 1);
    put16(12, resolution);
    put16(14, p.height);
    f[65] = static_cast<uint8_t>(p.planes);
    put16(66, per_line);
    for (unsigned y = 0; y < p.height; ++y) {
        for (unsigned left = per_line * p.planes; left > 0;) {
            // A run byte has its two top bits set and the count in the lower six, so one run holds
            // at most 63 pixels. A line of 640 becomes ten runs of 63 and one of 10, 22 bytes in
            // all. Runs do not cross lines, and the case of the background cut short relies on
            // that to find row 300.
            const unsigned run = std::min(left, 63u);
            f.push_back(static_cast<uint8_t>(0xC0 | run));
            f.push_back(1);
            left -= run;
        }
    }
    f.insert(f.end(), p.padding, 0);
    // The byte 0x0C marks the 768 palette bytes behind it. Without a palette only this mark
    // changes: the file keeps its length, so the reader of it must look at the mark and not just
    // at the size.
    f.push_back(p.palette ? 0x0C : 0x00);
    f.insert(f.end(), 768, 0x80);
    return f;
}

// A cel has its two mark bytes, width and height at the front and its pixels from offset 800.
// pixels is separate from width * height so that a file can be too short: make_cel(10, 10, 50) has
// 850 bytes where 900 are needed. colour fills the whole file first, then the six header bytes are
// written over it.
std::vector<uint8_t> make_cel(unsigned width, unsigned height, size_t pixels, uint8_t colour = 1) {
    std::vector<uint8_t> c(800 + pixels, colour);
    c[0] = 0x19, c[1] = 0x91, c[2] = static_cast<uint8_t>(width), c[3] = static_cast<uint8_t>(width >> 8);
    c[4] = static_cast<uint8_t>(height), c[5] = static_cast<uint8_t>(height >> 8);
    return c;
}

using Pixel = std::array<uint8_t, 4>;

// Asks `colour` for each pixel, row by row from the top, and packs the result as an RGBA PNG in
// memory, so a case can describe a picture by a formula and no image files are needed beside the
// tests.
std::vector<uint8_t> make_png(unsigned width, unsigned height, const std::function<Pixel(unsigned, unsigned)>& colour) {
    std::vector<uint8_t> rgba;
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const Pixel p = colour(x, y);
            rgba.insert(rgba.end(), p.begin(), p.end());
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed. The second call writes into a buffer
    // of that size and sets size to what it used, and the resize after it drops bytes that were
    // not filled.
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr));
    std::vector<uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr));
    out.resize(size);
    return out;
}

// One folder's changes to the skeleton that `qpmake new` writes.
struct Change {
    std::string key;   // a manifest entry ("title1", "picture 25"): its line is set to key + " " + value
    std::string value; // "" removes the line
};
struct ExtraFile {
    std::string name;
    std::vector<uint8_t> data;
};

std::string edit_manifest(std::string manifest, const Change& c) {
    std::string out;
    bool done = false;
    size_t at = 0;
    while (at < manifest.size()) {
        // The manifest must end in a newline. Without one, end would be npos for the last line and
        // at would wrap to 0, so the loop would start over.
        size_t end = manifest.find('\n', at);
        std::string line = manifest.substr(at, end - at);
        at = end + 1;
        std::string words;
        {
            std::istringstream in(line);
            std::string w;
            // Reads as many words as the key has and joins them with one space. The key "picture
            // 25" has one space, so two words are read, and a line with its columns lined up,
            // "picture      25 art/x", still matches it.
            for (long n = 0; n <= std::count(c.key.begin(), c.key.end(), ' ') && in >> w; ++n)
                words += (words.empty() ? "" : " ") + w;
        }
        if (!done && words == c.key) {
            done = true;
            if (c.value.empty()) continue;
            // The columns between the words become one space, and the columns in the expected
            // messages count on that: after "picture 25 " the file name starts at 12. A value may
            // hold a newline, which makes two lines of one; the case of an entry given twice does
            // so.
            line = c.key + " " + c.value;
        }
        out += line + "\n";
    }
    // Nothing matched, so this is a new entry; with several of these, their order in the case is
    // their order in the file.
    if (!done) out += c.key + " " + c.value + "\n";
    return out;
}

// One row of the big table: what to change in the skeleton and what the tool must then say.
// changes are applied one after another, each to the result of the last, and messages are parts of
// the output, so a row can leave out the end of a long one. The members with defaults stand last
// so that most rows can omit them.
struct BadFolder {
    const char* what;
    std::vector<Change> changes;
    std::vector<ExtraFile> files;
    std::vector<std::string> messages;  // each expected in the output, the folder's path left out
    bool builds = false;                // only warnings: the build goes on and writes its file
    std::string summary = "";           // expected in the summary line of a build that goes on
    std::vector<std::string> absent = {};  // not in the output: what a mistake must not drag after it
};

// The skeleton that `qpmake new` writes, with the art it names drawn once for the whole suite
// and given as files (drawing it is the slow part of a build).
struct Skeleton {
    std::vector<ExtraFile> files;
};

// The skeleton is made once and held in memory; run_on writes it out again for each run, so a case
// starts from the same folder whatever an earlier one did to its own.
class SourceChecks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        skeleton = new Skeleton;
        TempDir made;
        const std::string src = made.file("new");
        auto r = run_program({kQpmake, "new", src});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        std::string manifest;
        {
            auto m = file_bytes(src + "/issue.txt");
            manifest.assign(m.begin(), m.end());
        }
        // The cases start from the skeleton's core: its own PNG pictures and cel, the last
        // block of the manifest and of the contents, stay out, so that the lines the cases
        // add and the titles they place are those of the core.
        const size_t own = manifest.find("\n# Pictures and cels of your own");
        ASSERT_NE(own, std::string::npos);
        manifest.resize(own);
        // Draws each "art:NAME" once, keeps the result as the file "art/NAME" and makes the
        // manifest name that file: " art:title1" becomes " art/title1". The replacement no longer
        // contains " art:", so each pass leaves one match fewer and the loop ends. The name is
        // taken to the end of the line, so nothing may follow it there.
        for (size_t at; (at = manifest.find(" art:")) != std::string::npos;) {
            const size_t end = manifest.find('\n', at);
            const std::string name = manifest.substr(at + 5, end - at - 5);
            std::vector<uint8_t> data;
            ASSERT_TRUE(make_art(name, {}, data)) << name;
            // These files are fixed drawings. A test about the magazine's name or the font has to
            // put the "art:" entries back, as otherwise nothing would be drawn anew for it.
            skeleton->files.push_back({"art/" + name, data});
            manifest.replace(at + 1, end - at - 1, "art/" + name);
        }
        skeleton->files.push_back({"issue.txt", bytes(manifest)});
        auto menu = file_bytes(src + "/menu.txt");
        const std::string text(menu.begin(), menu.end());
        const size_t own_titles = text.find("A picture of your own");
        ASSERT_NE(own_titles, std::string::npos);
        // The title's position is also where its line begins, so the contents end with the newline
        // of the line before. The titles cut off here belong to the items that the manifest has
        // just lost; keeping them would give titles without an item.
        menu.resize(own_titles);
        skeleton->files.push_back({"menu.txt", menu});
        for (const char* name : {"cover.txt", "music.txt", "music-message.txt", "articles/welcome.txt", "articles/writing.txt"})
            skeleton->files.push_back({name, file_bytes(src + "/" + name)});
    }
    static void TearDownTestSuite() {
        delete skeleton;
        skeleton = nullptr;
    }
    static inline Skeleton* skeleton = nullptr;

    // Writes the skeleton with the changes into a new folder and runs `qpmake ARGS SRC`.
    CommandResult run_on(const BadFolder& f, const std::vector<std::string>& command, std::string* src_out = nullptr) {
        // The count gives each run a folder of its own within the test. Earlier folders stay, so a
        // path handed out through src_out can be used after later runs.
        const std::string src = dir.file("src" + std::to_string(++count));
        mkdir(src.c_str(), 0755);
        auto write = [&](const ExtraFile& file) {
            // Makes the one folder above the file and ignores the failure when it is there
            // already. Only the last level is made, so a name such as "a/b/c" would need "a" to
            // exist first.
            if (file.name.find('/') != std::string::npos)
                mkdir((src + "/" + file.name.substr(0, file.name.rfind('/'))).c_str(), 0755);
            write_bytes(src + "/" + file.name, file.data);
        };
        // The order matters: skeleton, then the edited manifest, then the case's own files. A
        // case's file with a skeleton's name therefore replaces it, which is how cases bring their
        // own menu.txt or writing.txt.
        for (const auto& file : skeleton->files) write(file);
        std::string manifest;
        {
            auto m = file_bytes(src + "/issue.txt");
            manifest.assign(m.begin(), m.end());
        }
        for (const auto& c : f.changes) manifest = edit_manifest(manifest, c);
        write_bytes(src + "/issue.txt", bytes(manifest));
        for (const auto& extra : f.files) write(extra);
        std::vector<std::string> argv = {kQpmake};
        argv.insert(argv.end(), command.begin(), command.end());
        // Position 2 is behind the tool and its command, so {"build", "-o", out} becomes "qpmake
        // build SRC -o OUT". A command must have at least its name.
        argv.insert(argv.begin() + 2, src);
        auto r = run_program(argv);
        // Takes the folder's path out of the messages, so a case can expect "issue.txt:11:8"
        // without knowing the temporary name. Only "SRC/" is cut: the summary line, which names
        // the folder itself, keeps it, and standard output is left as it was.
        for (size_t at; (at = r.err.find(src + "/")) != std::string::npos;) r.err.erase(at, src.size() + 1);
        if (src_out) *src_out = src;
        return r;
    }
    TempDir dir;
    unsigned count = 0;
};

TEST_F(SourceChecks, TheSkeletonBuildsWithoutAWord) {
    const std::string src = dir.file("new");
    // This runs on the whole folder that `new` writes and not on the trimmed skeleton, so the
    // pictures and the cel left out there are built here.
    ASSERT_EQ(run_program({kQpmake, "new", src}).exit_code, 0);
    auto r = run_program({kQpmake, "build", src, "-o", dir.file("QP#67.EXE")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // It opens in the reader, shows its menu with the first item selected, and quits.
    const std::string script = "wait 10\nkey Enter\nwait 40\nkey Enter\nwait 60\nstate\nkey Esc\n";
    write_bytes(dir.file("s.txt"), bytes(script));
    write_config(dir);
    // --dir points the reader at the folder that holds both the program file just built and the
    // configuration, and the script drives it without a window; its state line on standard output
    // is what the next check reads.
    auto run = run_program({QP_QP67, "--headless", "--dir", dir.path, "--script", dir.file("s.txt")});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The contents ends at its last page with text, the hidden page behind it: one page.
    EXPECT_NE(run.out.find("state screen=menu page=0 last=0 selected=24"), std::string::npos) << run.out;
    // It shows every feature once: a colour mark, a heading, wrapping and a page mark, a PNG
    // picture, a 320x200 one, a PNG cel, both modules; and a template of the background with
    // the button bar in its place.
    const auto manifest = file_bytes(src + "/issue.txt");
    const std::string m(manifest.begin(), manifest.end());
    for (const char* line : {"module1 ", "module2 ", "picture      27 pictures/sunrise.png", "picture      28 pictures/small.png",
                             "cel STAR      cels/star.png", " wrap\n", "magazine      \"My Magazine\"", "hidden-page   yes\n"})
        EXPECT_NE(m.find(line), std::string::npos) << line;
    const auto welcome = file_bytes(src + "/articles/welcome.txt");
    const std::string w(welcome.begin(), welcome.end());
    for (const char* mark : {"{acc}", "{hl}", "{page}"}) EXPECT_NE(w.find(mark), std::string::npos) << mark;
    ProgramFile built;
    std::string error;
    ASSERT_TRUE(open_program_file(dir.file("QP#67.EXE"), built, error)) << error;
    unsigned small = 0, pictures = 0;
    for (unsigned i = 0; i < layout::kMenuLines; ++i) {
        if (item_kind(built.data, i) != layout::kKindPicture) continue;
        ++pictures;
        std::vector<uint8_t> pcx;
        ASSERT_TRUE(extract_stream(built, item_offset(built.data, i), pcx, error)) << error;
        // Offsets 8 and 10 hold the last column and row, so 319 and 199 mean a picture of 320x200.
        // Adding the truth value counts such pictures.
        small += (pcx[8] | pcx[9] << 8) == 319 && (pcx[10] | pcx[11] << 8) == 199;
    }
    // The three pictures are item 25 of the core and items 27 and 28 of the last block. One of
    // them is the small one.
    EXPECT_EQ(pictures, 3u);
    EXPECT_EQ(small, 1u);
    EXPECT_EQ(built.data.cel_count, 3u);
    // The template used as the background builds without a word: its bar is no plain area.
    const auto template_png = file_bytes(src + "/background-template.png");
    write_bytes(src + "/mine.png", template_png);
    std::string own = m;
    // The text searched for includes the skeleton's spacing. If the line is not found, replace()
    // gets npos and throws, so a change to the layout of the skeleton shows here.
    own.replace(own.find("background    art:background"), std::string("background    art:background").size(), "background    mine.png");
    write_bytes(src + "/issue.txt", bytes(own));
    r = run_program({kQpmake, "build", src, "-o", dir.file("OWN.EXE")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    write_bytes(src + "/issue.txt", manifest);

    // A second `new` into the same folder refuses.
    auto again = run_program({kQpmake, "new", src});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.err, "qpmake: " + src + ": already exists; give a new folder\n");
}

TEST_F(SourceChecks, EachBadFolderGivesItsMessage) {
    std::vector<uint8_t> random(5000);
    // The product scatters the bits of i, so the bytes look random but are the same in each run.
    // The first byte is 0, which is neither the first byte of a PCX (0Ah) nor of a cel (19h).
    for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    S3mLayout layout;
    const auto module = build_s3m(layout);
    // The last 500 bytes are sample data, so the headers still read well and only the sample's end
    // is missing.
    std::vector<uint8_t> cut_module(module.begin(), module.end() - 500);
    // This text is how an XM file begins; the zeros give it some length. The tool can then say
    // which format it is instead of just that it is not S3M.
    std::vector<uint8_t> xm = bytes("Extended Module: x");
    xm.resize(400, 0);
    std::vector<uint8_t> font(4096, 0xFF);
    // The font has 256 glyphs of 16 rows, one byte a row. Glyph 93h lies at 93h * 16 = 2352 and is
    // cleared to the start of glyph 94h at 2368; a glyph of zeros counts as missing, while the
    // others are solid blocks.
    std::fill(font.begin() + 0x93 * 16, font.begin() + 0x94 * 16, 0);  // no ő
    std::vector<uint8_t> no_note(4096, 0xFF);
    std::fill(no_note.begin() + 0x0E * 16, no_note.begin() + 0x0F * 16, 0);
    // The line numbers follow the skeleton's core, which has 21 lines: title1 is on 11, module1 on
    // 14, cel UJ on 16 and picture 25 on 20, and an added entry lands on 22. A removal moves later
    // lines up, so an article 26 given in place of article-text 26 is reported on 21. A column is
    // where the word at fault starts: "title1 " has 7 characters, so its file is at 8. A change to
    // the skeleton's order means changing these numbers.
    const BadFolder cases[] = {
        // Required entries: the reader would show nothing, or a blank screen.
        {"no font", {{"font", ""}}, {},
         {"issue.txt: no 'font' entry: add a line 'font console:Uni2-VGA16' or 'font FILE' (without a font the reader shows no text)"}},
        {"no music text", {{"music-text", ""}}, {}, {"issue.txt: no 'music-text' entry"}},
        {"no cover", {{"cover-text", ""}}, {}, {"issue.txt: no 'cover-text' entry"}},
        {"no intro, no module", {{"intro", ""}, {"module2", ""}}, {},
         {"issue.txt: no 'intro' entry", "issue.txt: no 'module2' entry: add a line 'module2 FILE' (or 'module2 art:NAME', the builder's own) (the music menu and F2 play it)"}},
        // Pictures.
        {"GIF title", {{"title1", "t.gif"}}, {{"t.gif", bytes("GIF89a....")}},
         {"issue.txt:11:8: t.gif: not a PCX picture (it is a GIF picture; give an 8-bit PCX or a PNG of 640x480)"}},
        {"24-bit background", {{"background", "b.pcx"}}, {{"b.pcx", make_pcx({640, 480, 8, 3})}},
         {"issue.txt:8:12: b.pcx: a 24-bit PCX (8 bits, 3 planes) (the reader shows 256-colour pictures"}},
        {"1024x768 picture", {{"picture 25", "p.pcx"}}, {{"p.pcx", make_pcx({1024, 768})}},
         {"issue.txt:20:12: p.pcx: a 1024x768 picture (the reader shows 640x480 (or 320x200, shown in mode 13h))"}},
        {"text as a picture", {{"picture 25", "p.pcx"}}, {{"p.pcx", bytes("hello")}},
         {"p.pcx: not a PCX picture (it is text;"}},
        {"a pixel grid with a short row", {{"picture 25", "p.txt"}}, {{"p.txt", bytes("pixels 2x1 scale 320\ncolour a #000000\ngrid\na\n")}},
         {"issue.txt:20:12: p.txt: line 4: 1 letters; a row has 2 (see 'Pixel grids' in docs/ISSUE-SOURCES.md)"}},
        {"a pixel grid of the wrong size", {{"picture 25", "p.txt"}}, {{"p.txt", bytes("pixels 2x1 scale 2\ncolour a #000000\ngrid\naa\n")}},
         {"issue.txt:20:12: p.txt: a grid of 4x2 pixels at its scale; the reader shows 640x480 (or 320x200, in mode 13h)"}},
        {"a pixel grid cel with an unknown letter", {{"cel UJ", "u.txt"}}, {{"u.txt", bytes("pixels 2x1\ncolour a #000000\ngrid\nab\n")}},
         {"issue.txt:16:8: u.txt: line 4: column 2: no colour for 'b'"}},
        {"random bytes as a title", {{"title2", "t.pcx"}}, {{"t.pcx", random}}, {"issue.txt:12:8: t.pcx: not a PCX picture"}},
        {"640x480 for mode 13h", {{"picture 25", "p.pcx"}}, {{"p.pcx", make_pcx({640, 480, 8, 1, -1, 320})}},
         {"p.pcx: resolution field 320 would show it in mode 13h (a 640x480 picture has 640 there)"}},
        {"320x200 for the 640 mode", {{"picture 25", "p.pcx"}}, {{"p.pcx", make_pcx({320, 200, 8, 1, -1, 640})}},
         {"p.pcx: resolution field 640 would show a 320x200 picture in the 640x480 mode"}},
        {"padded lines", {{"picture 25", "p.pcx"}}, {{"p.pcx", make_pcx({640, 480, 8, 1, 642})}},
         {"p.pcx: 642 bytes a line for 640 pixels"}},
        {"no palette", {{"picture 25", "p.pcx"}}, {{"p.pcx", make_pcx({640, 480, 8, 1, -1, -1, false})}},
         {"p.pcx: no 256-colour palette at its end"}},
        {"a picture far larger than any", {{"picture 25", "p.pcx"}}, {{"p.pcx", make_pcx({640, 480, 8, 1, -1, -1, true, 2u << 20})}},
         {"bytes, more than any 640x480 picture needs"}},
        // Modules, intro, buttons, cels.
        {"text as a module", {{"module1", "m.s3m"}}, {{"m.s3m", bytes(std::string(200, 'a'))}},
         {"issue.txt:14:9: m.s3m: not an S3M module (it is text; the player plays S3M modules only)"}},
        {"XM as a module", {{"module2", "m.xm"}}, {{"m.xm", xm}}, {"m.xm: not an S3M module (it is an XM module;"}},
        {"module cut short", {{"module1", "m.s3m"}}, {{"m.s3m", cut_module}},
         {"m.s3m: the sample of instrument 1 runs past its end"}},
        {"2-byte intro", {{"intro", "i.bin"}}, {{"i.bin", {1, 2}}},
         {"issue.txt:13:7: i.bin: 2 bytes; the intro image is four planes of 38,400 bytes, 153,600 in all"}},
        {"5-byte button store", {{"buttons", "b.bin"}}, {{"b.bin", {1, 2, 3, 4, 5}}},
         {"issue.txt:9:9: b.bin: 5 bytes; the button store holds its fourteen images in 34160"}},
        {"random cel", {{"cel UJ", "u.cel"}}, {{"u.cel", random}}, {"issue.txt:16:8: u.cel: not in the cel layout"}},
        {"short cel", {{"cel UJ", "u.cel"}}, {{"u.cel", make_cel(10, 10, 50)}}, {"u.cel: 850 bytes; a 10x10 cel holds 900"}},
        // Menu, items and texts that do not agree.
        {"title without an item", {}, {{"menu.txt", bytes(std::string(20, '\n') + "{hl}CONTENTS\n\n\n\nWelcome\nA picture\nWriting\nNothing here\n")}},
         {"menu.txt:28:1: a title without an item (page 0, right column, row 7) (give 'article-text 27 FILE'"}},
        {"item without a title", {{"article-text 33", "articles/writing.txt"}}, {},
         {"issue.txt:22:17: item 33 has no title: line 34 of menu.txt is blank"}},
        {"an item on the line behind the menu's last", {{"article-text 27", "articles/writing.txt"}}, {},
         {"issue.txt:22:17: item 27 has no title: line 28 of menu.txt is blank"}},
        {"missing cel", {}, {{"articles/writing.txt", bytes("one\n  {cel NOPE}\n")}},
         {"articles/writing.txt:2:3: no cel named 'NOPE' in the issue (add 'cel NOPE FILE' to the manifest)"}},
        {"font without ő", {{"font", "f.bin"}}, {{"f.bin", font}, {"articles/writing.txt", bytes("Köszöntő\n")}},
         {"articles/writing.txt:1:8: the font has no glyph for 'ő' (93h)"}},
        {"font without the music note", {{"font", "f.bin"}, {"buttons", "art:buttons"}}, {{"f.bin", no_note}},
         {"issue.txt:9:9: the font has no glyph for '\u266B' (0Eh)"}},
        {"heading row", {{"article-text 22", "articles/writing.txt"}}, {}, {"issue.txt:22:14: item 22: lies on a heading row"}},
        {"given twice", {{"picture 26", "art:picture-plasma"}}, {}, {"issue.txt:22:9: item 26: given twice (first on line 21)"}},
        {"unknown keyword", {{"frobnicate", "x"}}, {}, {"issue.txt:22:1: unknown keyword 'frobnicate'"}},
        {"an entry twice", {{"title1", "a.pcx\ntitle1 b.pcx"}}, {},
         {"issue.txt:12:1: 'title1' given twice (first on line 11)"}},
        {"music menu too long", {}, {{"music.txt", bytes(std::string(21, '\n') + "x{noend}\n")}},
         {"issue.txt:6:15: music.txt: 22 lines; the music menu shows 20"}},
        {"music menu of 21 lines, the last without a line end", {},
         {{"music.txt", bytes(std::string(18, '\n') + "\u25A0 a\n\u25A0 b\n\u25A0 --- No Music ---{noend}\n")}},
         {"issue.txt:6:15: music.txt: 21 lines; the music menu shows 20 (lines 21 and on fall below the window"}},
        {"a fourth choice", {}, {{"music.txt", bytes("\n\n\u25A0 a\n\u25A0 b\n\u25A0 none\n\u25A0 a fourth{noend}")}},
         {"music.txt:6:1: 4 choice lines; the reader acts on three: the first module, the second and no music, and "
          "choosing this one does nothing"}},
        {"choices apart", {}, {{"music.txt", bytes("\u25A0 a\n\u25A0 b\n\n\u25A0 none{noend}")}},
         {"music.txt:4:1: warning: a choice line that does not follow the one before it (line 2): Up and Down move the bar "
          "only to the next line"}, true},
        {"a music line past the window", {}, {{"music.txt", bytes("\u25A0 a\n\u25A0 b\n\u25A0 " + std::string(70, 'c') + "{noend}")}},
         {"music.txt:3:67: warning: a line of 72 characters: drawn from x 100, it runs past the text window's right edge "
          "after 66"}, true},
        {"a music message past the window", {}, {{"music-message.txt", bytes("{hl}" + std::string(56, 'm') + "{plain}{noend}")}},
         {"music-message.txt:1:56: warning: a line of 56 characters: drawn from x 187, it runs past the text window's "
          "right edge after 55"}, true},
        {"a music message of 12 lines", {}, {{"music-message.txt", bytes(std::string(11, '\n') + "m{noend}")}},
         {"music-message.txt:12:1: warning: 12 lines: drawn from y 230, the message has room for 11"}, true},
        // Modules that the player takes and that play nothing.
        {"a module without orders", {{"module1", "m.s3m"}}, {{"m.s3m", [] { S3mLayout l; l.orders = {}; return build_s3m(l); }()}},
         {"issue.txt:14:9: m.s3m: no order plays a pattern: the module plays silence (its order list is empty"}},
        {"a module of skip markers", {{"module2", "m.s3m"}},
         {{"m.s3m", [] { S3mLayout l; l.orders = {254, 254, 254, 255}; return build_s3m(l); }()}},
         {"issue.txt:15:9: m.s3m: no order plays a pattern: the module plays silence (its 4 orders hold only skip markers"}},
        {"a module whose orders name a pattern it lacks", {{"module1", "m.s3m"}},
         {{"m.s3m", [] { S3mLayout l; l.orders = {254, 7, 255, 0}; return build_s3m(l); }()}},
         {"m.s3m: no order plays a pattern"}},
        // Marks the contents menu does not know.
        {"an accent mark in a title", {},
         {{"menu.txt", bytes(std::string(20, '\n') + "{hl}CONTENTS\n\n\n\nWelcome {acc}NEW\nA picture\nWriting\n")}},
         {"menu.txt:25:9: {acc} in a contents line: the menu knows only {hl}, and draws this mark as '\u00A1'"}},
        {"a plain mark in a title", {},
         {{"menu.txt", bytes(std::string(20, '\n') + "{hl}CONTENTS\n\n\n\nWelcome\n{hl}A{plain} picture\nWriting\n")}},
         {"menu.txt:26:6: {plain} in a contents line: the menu knows only {hl}, and draws this mark as '\u00BC'"}},
        // Cels in an article: they take no room and are not clipped to the text window.
        {"a cel over the next line", {}, {{"articles/writing.txt", bytes("  {cel UJ}\ntext under it\n")}},
         {"articles/writing.txt:1:3: warning: the cel UJ (112x48) covers the text of line 2 of its page, which is drawn over it"}, true},
        {"text beside a cel", {}, {{"articles/writing.txt", bytes("  {cel UJ}  a caption\n\n\n\n")}},
         {"articles/writing.txt:1:3: warning: the cel UJ (112x48) covers the text of line 1 of its page"}, true},
        {"a cel on the last line", {}, {{"articles/writing.txt", bytes("a\n" + std::string(18, '\n') + "{cel UJ}\n")}},
         {"articles/writing.txt:20:1: warning: the cel UJ (112x48) reaches past the text window's bottom edge by 32 pixels, "
          "over the border and the button bar"}, true},
        {"a cel too wide for its place", {}, {{"articles/writing.txt", bytes(std::string(70, ' ') + "{cel UJ}\n")}},
         {"articles/writing.txt:1:71: warning: the cel UJ (112x48) reaches past the text window's right edge by 48 pixels"}, true},
        {"a 400x300 cel", {{"cel BIG", "big.cel"}}, {{"big.cel", make_cel(400, 300, 400 * 300)}, {"articles/writing.txt", bytes("top\n\n  {cel BIG}\n")}},
         {"articles/writing.txt:3:3: warning: the cel BIG (400x300) reaches past the text window's bottom edge by 29 pixels"}, true},
        {"a cel on page 2 over text", {}, {{"articles/writing.txt", bytes(std::string(20, '\n') + "{cel UJ}\nbelow\n")}},
         {"articles/writing.txt:21:1: warning: the cel UJ (112x48) covers the text of line 2 of its page"}, true},
        {"a cel with no pixel to show", {{"cel UJ", "u.cel"}}, {{"u.cel", make_cel(10, 10, 100, 0)}},
         {"issue.txt:16:8: warning: u.cel: no pixel of the cel shows: every one is 0, which the reader leaves transparent"}, true},
        {"a cel with no pixel to show after a full line", {{"cel UJ", "u.cel"}},
         {{"u.cel", make_cel(10, 10, 100, 0)}, {"articles/writing.txt", bytes(std::string(78, 'x') + "{cel UJ}\n")}},
         {"issue.txt:16:8: warning: u.cel: no pixel of the cel shows"}, true, "", {"reaches past", "covers the text"}},
        // The summary says what the manifest hides.
        {"a hidden page given", {{"hidden-page", "yes"}, {"article-text 44", "articles/writing.txt"}},
         {{"menu.txt", bytes(std::string(20, '\n') + "{hl}CONTENTS\n\n\n\nWelcome\nA picture\nWriting\n" + std::string(17, '\n') + "Later\n")}},
         {}, true, "contents page 2 hidden (1 item)"},
        // Text that is not what the reader can show.
        {"TAB", {}, {{"articles/writing.txt", bytes("a\tb\n")}},
         {"articles/writing.txt:1:2: a TAB (use spaces: the reader draws a TAB as a glyph of its own)"}},
        {"byte-order mark", {}, {{"articles/writing.txt", bytes("\xEF\xBB\xBFhello\n")}},
         {"articles/writing.txt:1:1: a byte-order mark (save the file as UTF-8 without one)"}},
        {"Latin-2", {}, {{"articles/writing.txt", bytes("ok\nK\xF6sz\xF6nt\xF5\n")}},
         {"articles/writing.txt:2:2: not UTF-8 (byte F6h) (save the file as UTF-8; it may be in Latin-2"}},
        {"curly quotes", {}, {{"articles/writing.txt", bytes("say \xE2\x80\x9Chi\xE2\x80\x9D\n")}},
         {"articles/writing.txt:1:5: a curly quote (U+201C) the code page cannot show (use a straight \" or ')",
          "articles/writing.txt:1:8: a curly quote (U+201D)"}},
        {"a glyph whose byte ends the reader's page", {}, {{"articles/writing.txt", bytes("ok\nBefore the arrow \xE2\x86\x92 after\n")}},
         {"articles/writing.txt:2:18: a character the reader cannot show in an article (U+2192) (its byte 1Ah ends the page there)"}},
        {"overlong", {}, {{"articles/writing.txt", bytes("a\xC0\xAF" "b\n")}},
         {"articles/writing.txt:1:2: an overlong UTF-8 sequence (it is invalid, not the character it spells"}},
        {"line too long", {}, {{"articles/writing.txt", bytes(std::string(79, 'x') + "\n")}},
         {"articles/writing.txt:1:79: longer than 78 characters"}},
        // Sources from outside the folder, and what is not a file.
        {"climbing out", {{"title1", "../t.pcx"}}, {},
         {"issue.txt:11:8: ../t.pcx: a file name may not climb out of the source folder with '..'"}},
        {"absolute", {{"title1", "/etc/passwd"}}, {}, {"issue.txt:11:8: /etc/passwd: file names are relative to the source folder"}},
        {"a folder", {{"title1", "articles"}}, {}, {"issue.txt:11:8: articles: a folder, not a file"}},
        // What passes the format and looks wrong in the reader: warnings at the place.
        {"text on row 19", {}, {{"menu.txt", bytes(std::string(19, '\n') + "{hl}  footer\n{hl}CONTENTS\n\n\n\nWelcome\nA picture\nWriting\n")}},
         {"menu.txt:20:1: warning: text on row 19 (page 0, left column, row 19) is drawn over the window's bottom border"}, true},
        {"an item on the hidden page", {{"article-text 445", "articles/writing.txt"}},
         {{"menu.txt", bytes(std::string(20, '\n') + "{hl}CONTENTS\n\n\n\nWelcome\nA picture\nWriting\n" + std::string(418, '\n') + "Hidden\n")}},
         {"issue.txt:22:14: warning: item 445 lies on the hidden page (page 12), which readers see only once it is unlocked",
          "menu.txt:41:1: warning: contents page 2 of 11 holds no item: the reader shows it with the highlight bar on an empty row"}, true},
        {"a contents page without an item", {{"article-text 104", "articles/writing.txt"}},
         {{"menu.txt", bytes(std::string(20, '\n') + "{hl}CONTENTS\n\n\n\nWelcome\nA picture\nWriting\n" + std::string(77, '\n') + "Later\n")}},
         {"menu.txt:41:1: warning: contents page 2 of 3 holds no item"}, true},
        {"an empty article", {}, {{"articles/writing.txt", bytes("\n\n")}},
         {"articles/writing.txt: warning: the article has no text: the reader shows an empty page"}, true},
        {"a blank page", {}, {{"articles/writing.txt", bytes("a\n" + std::string(39, '\n') + "b\n")}},
         {"articles/writing.txt:21: warning: page 2 of 3 is blank (the reader shows an empty page there)"}, true},
        {"a colour left open", {}, {{"articles/writing.txt", bytes("{hl}TITLE\nbody\n")}},
         {"articles/writing.txt:1:1: warning: {hl} without its end: every line below it to the end of the page is drawn in the highlight colour (end it with {plain})"}, true},
        {"a cel over a title", {}, {{"menu.txt", bytes(std::string(20, '\n') + "{hl}CONTENTS\n\n\n{cel UJ}\nWelcome\nA picture\nWriting\n")}},
         {"menu.txt:24:1: warning: the cel UJ (", ") covers the title of item 24 below it"}, true},
        {"a picture with transparency", {{"picture 25", "p.png"}},
         {{"p.png", make_png(640, 480, [](unsigned x, unsigned) { return Pixel{200, 10, 10, static_cast<uint8_t>(x < 320 ? 0 : 255)}; })}},
         {"issue.txt:20:12: warning: p.png: 153600 of its pixels are transparent, and the screen has none: they show in "
          "their own colour, mostly black (a cel keeps its transparency"}, true},
        {"a background without the button bar", {{"background", "b.pcx"}}, {{"b.pcx", make_pcx({})}},
         {"issue.txt:8:12: warning: b.pcx: the button bar's place is plain where these buttons lie: previous, next, "
          "back, music, save, quit, colour; the reader draws no button there until one is pressed"}, true},
        {"a picture without its palette block", {{"title1", "t.pcx"}}, {{"t.pcx", [] {
             auto pcx = make_pcx({});
             // Cuts the mark and the 768 palette bytes. The pixels are whole, so the palette alone
             // may be reported; the absent text makes sure that the pixel data is not blamed as
             // well.
             pcx.resize(pcx.size() - 769);
             return pcx;
         }()}},
         {"issue.txt:11:8: t.pcx: no 256-colour palette at its end"}, false, "", {"its data ends"}},
        {"a background cut short", {{"background", "b.pcx"}}, {{"b.pcx", [] {
             auto pcx = make_pcx({});
             const size_t row = 22;  // bytes a line: ten runs of 63 pixels and one of 10
             // Keeps the header and 300 lines, then goes straight on to the palette block. 300
             // lines of 640 pixels are the 192000 in the message, out of 640 * 480 = 307200. The
             // button bar's place has no pixels then, and must not be judged plain.
             pcx.erase(pcx.begin() + 128 + 300 * row, pcx.end() - 769);
             return pcx;
         }()}},
         {"issue.txt:8:12: b.pcx: its data ends after 192000 of 307200 pixels"}, false, "", {"button bar"}},
        // A cel the reader does not draw is not placed: the one at the end of the text would
        // reach past the window's corner.
        {"a stored article's cel at its very end, without its .CEL", {{"article 26", "a.bin"}, {"article-text 26", ""}},
         {{"a.bin", bytes([] {
               std::string s;
               for (int line = 0; line < 19; ++line) s += "\r\n";
               return s + std::string(70, ' ') + "\xFDUJ";
           }())}},
         {"a.bin:20:71: warning: the cel reference 'UJ' has no '.CEL' behind its name: the reader draws no cel there"}, true, "",
         {"the cel UJ ("}},
        {"a stored article's cel before its end mark, without its .CEL", {{"article 26", "a.bin"}, {"article-text 26", ""}},
         {{"a.bin", bytes("\xFDUJ\x1A")}},
         {"a.bin:1:1: warning: the cel reference 'UJ' has no '.CEL' behind its name: the reader draws no cel there"}, true, "",
         {"the cel UJ ("}},
        {"no choice in the music menu", {}, {{"music.txt", bytes("\n  {cel MUSIC}\n  music{noend}\n")}},
         {"issue.txt:6:15: music.txt: no choice line: the music menu would have nothing to choose"}},
        // Messages that lead to the fix.
        {"misspelt keyword", {{"title1", ""}, {"titel1", "art/title1"}}, {}, {"issue.txt:21:1: unknown keyword 'titel1' (did you mean 'title1'?)"}},
        {"misspelt file name", {{"title1", "art/titel1"}}, {}, {"issue.txt:11:8: ", "(did you mean art/title1?)"}},
        {"cel name in small letters", {{"cel UJ", ""}, {"cel uj", "art/cel-uj"}}, {{"menu.txt", bytes("\n")}},
         {"issue.txt:21:5: cel 'uj': names are 1 to 8 capitals, digits or _-#$! (did you mean 'UJ'?)"}},
        {"misspelt cel reference", {}, {{"articles/writing.txt", bytes("  {cel Uj}\n")}},
         {"articles/writing.txt:1:3: no cel named 'Uj' in the issue (did you mean 'UJ'?"}},
        {"misspelt markup", {}, {{"articles/writing.txt", bytes("{hi}x{plain}\n")}},
         {"articles/writing.txt:1:1: unknown markup {hi} (did you mean {hl}?"}},
        {"page mark with a space", {}, {{"articles/writing.txt", bytes("a\n{page} \nb\n")}},
         {"articles/writing.txt:2:1: {page} must stand alone on its line"}},
        {"noend inside the text", {}, {{"articles/writing.txt", bytes("a{noend}\nb\n")}},
         {"articles/writing.txt:1:2: {noend} must end the text"}},
        {"an index that is no number", {{"article-text 3a4", "articles/writing.txt"}}, {},
         {"issue.txt:22:14: '3a4' is not an item index (an item is a menu line from 0 to 486)"}},
        {"wrap misspelt", {{"article-text 24", "articles/welcome.txt warp"}}, {}, {"issue.txt:19:38: 'warp': did you mean 'wrap'?"}},
        {"a name with a space", {{"title1", "my title.pcx"}}, {},
         {"issue.txt:11:11: an extra word 'title.pcx' (a name with a space in it is written in double quotes: \"my picture.png\")"}},
        {"a quoted name", {{"title1", "\"my t.gif\""}}, {{"my t.gif", bytes("GIF89a....")}}, {"issue.txt:11:8: my t.gif: not a PCX picture (it is a GIF picture"}},
        {"an unclosed quote", {{"title1", "\"my t.gif"}}, {}, {"issue.txt:11:8: a '\"' without its closing '\"'"}},
        {"a NUL byte", {{"title1", std::string("art/title1\0x", 12)}}, {}, {"issue.txt:11:18: a NUL byte"}},
        {"a picture as article text", {}, {{"articles/writing.txt", make_png(4, 4, [](unsigned, unsigned) { return Pixel{1, 2, 3, 255}; })}},
         {"issue.txt:21:17: articles/writing.txt: this is a PNG picture, not text (the entry takes a UTF-8 text file)"}},
        {"a module as article text", {}, {{"articles/writing.txt", module}}, {"articles/writing.txt: this is an S3M module, not text"}},
        {"a WAV as a module", {{"module1", "m.wav"}}, {{"m.wav", [] { auto w = bytes("RIFF....WAVEfmt "); w.resize(200, 0); return w; }()}},
         {"issue.txt:14:9: m.wav: not an S3M module (it is a WAV recording; the player plays S3M modules only)"}},
        // Messages that name the place and lead to the mend.
        {"a long line kept as written in a wrapped text", {},
         {{"articles/welcome.txt", bytes("A paragraph.\n " + std::string(40, 'x') + " " + std::string(40, 'y') + "\n")}},
         {"articles/welcome.txt:2:79: longer than 78 characters (a line that starts with a space stays as written: break "
          "it, or take the space away so that the builder wraps it)"}},
        {"a word longer than a line", {}, {{"articles/welcome.txt", bytes("Two words " + std::string(80, 'y') + " here\n")}},
         {"articles/welcome.txt:1:11: a word longer than the 78 characters of a line"}},
        {"a music line too long", {}, {{"music.txt", bytes("\u25A0 " + std::string(80, 'x') + "\n\u25A0 b\n\u25A0 c{noend}")}},
         {"music.txt:1:79: longer than 78 characters (break the line)"}, false, "", {"wrap"}},
        {"accents saved apart from their letters", {},
         {{"articles/writing.txt", bytes("Ko\u0308szo\u0308nto\u030B, A\u0301rvi\u0301ztu\u030Bro\u030B\n")}}, {}, true, "", {"U+03"}},
        {"an accent on no letter the code page has", {}, {{"articles/writing.txt", bytes("q\u0301\n")}},
         {"articles/writing.txt:1:2: a combining accent (U+0301) on no letter the code page has with it"}},
        {"the stand-ins for \u0151 and \u0171", {}, {{"articles/writing.txt", bytes("K\u00F6sz\u00F6n\u00F5 \u00FCl\u00FB \u00D4\n")}},
         {"articles/writing.txt:1:7: a character the code page cannot show (U+00F5) (did you mean \u0151 (o with the double acute)?",
          "articles/writing.txt:1:11: a character the code page cannot show (U+00FB) (did you mean \u0171",
          "articles/writing.txt:1:13: a character the code page cannot show (U+00D4) (did you mean \u0150"}},
        {"a dash, an ellipsis and a soft hyphen", {}, {{"articles/writing.txt", bytes("a \u2013 b\u2026 c\u00ADd\n")}},
         {"articles/writing.txt:1:3: a character the code page cannot show (U+2013) (a dash: use '-')",
          "articles/writing.txt:1:6: a character the code page cannot show (U+2026) (an ellipsis: use three dots, ...)",
          "articles/writing.txt:1:9: a character the code page cannot show (U+00AD) (a soft hyphen, which most editors do not show"}},
        {"a file name in the wrong case", {{"picture 25", "Pictures/Hajnal.PNG"}}, {{"pictures/hajnal.png", bytes("x")}},
         {"issue.txt:20:12: ", "(did you mean pictures/hajnal.png? The names differ only in case, and case counts here)"}},
        {"a console font misspelt", {{"font", "console:Uni2-VGA61"}}, {}, {"issue.txt:3:6: ", "(did you mean console:Uni2-VGA16?)"}},
        {"an art name misspelt", {{"title1", "art:titel1"}}, {}, {"issue.txt:11:8: no art named 'titel1' (did you mean art:title1?)"}},
        {"an empty PNG", {{"picture 25", "p.png"}}, {{"p.png", {}}},
         {"issue.txt:20:12: p.png: an empty file (0 bytes)"}, false, "", {"not a PCX"}},
        {"an empty module", {{"module1", "m.s3m"}}, {{"m.s3m", {}}}, {"issue.txt:14:9: m.s3m: an empty file (0 bytes)"}},
        {"spaces at a title's end", {},
         {{"menu.txt", bytes(std::string(20, '\n') + "{hl}CONTENTS\n\n\n\nWelcome" + std::string(30, ' ') + "\nA picture\nWriting\n")}},
         {"menu.txt:25:32: longer than the 31 bytes of a menu line: the 6 past them are spaces at the line's end, which do not "
          "show (take the spaces at the end of the line away)"}},
        {"a misspelt item keyword", {{"article-text 24", ""}, {"artcle-text", "24 articles/welcome.txt wrap"}}, {},
         {"issue.txt:21:1: unknown keyword 'artcle-text' (did you mean 'article-text'?)"}, false, "", {"a title without an item"}},
        {"an index with a letter in it", {{"article-text 24", ""}, {"article-text 24x", "articles/welcome.txt wrap"}}, {},
         {"issue.txt:21:14: '24x' is not an item index"}, false, "", {"a title without an item"}},
        {"a cel in a gradient", {{"cel UJ", "u.png"}},
         {{"u.png", make_png(300, 4, [](unsigned x, unsigned) { return Pixel{255, static_cast<uint8_t>(std::min(x, 255u)), 0, 255}; })}},
         {"issue.txt:16:8: warning: u.png: colour #FF0000 lands far from the background palette: it becomes #",
          "(and 255 more colours far from it) (give the background colours near the cel's; a saturated red becomes purple"},
         true, "", {"#FF0100"}},
        // Over-long sources: refused by their size, or where the limit is passed.
        {"an article text of 2 MB", {}, {{"articles/writing.txt", bytes(std::string(2u << 20, 'a'))}},
         {"issue.txt:21:17: articles/writing.txt: too large (2097152 bytes, at most 1048576) (a text source may hold 1 MB"}},
        {"an article of 900,000 blank lines", {}, {{"articles/writing.txt", bytes(std::string(900000, '\n'))}},
         {"articles/writing.txt: more than the 1,979 lines of 99 pages (an article holds 99 pages of 20 lines"}},
        {"an article of 1,981 lines", {}, {{"articles/writing.txt", bytes(std::string(1980, '\n') + "x\n")}},
         {"articles/writing.txt: more than the 1,979 lines of 99 pages"}},
        {"a stored article of 70,000 bytes", {{"article 26", "a.bin"}, {"article-text 26", ""}}, {{"a.bin", bytes(std::string(70000, 'a'))}},
         {"issue.txt:21:12: a.bin: too large (70000 bytes, at most 65535) (an article holds at most 65535 bytes)"}},
        {"a menu of 600,000 lines", {}, {{"menu.txt", bytes(std::string(20, '\n') + "{hl}CONTENTS\n\n\n\nWelcome\nA picture\nWriting\n" + std::string(600000, '\n'))}},
         {"menu.txt:488:1: the contents holds 487 lines (items 0 to 486); this is line 488 of 600027"}},
        {"a menu too long", {}, {{"menu.txt", bytes(std::string(20, '\n') + "{hl}CONTENTS\n\n\n\nWelcome\nA picture\nWriting\n" + std::string(480, '\n'))}},
         {"menu.txt:488:1: the contents holds 487 lines (items 0 to 486); this is line 488 of 507"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir.file("out.exe");
        // The cases share this output name. Removing it first makes the stat() below tell about
        // this case's build and not about an earlier one's.
        unlink(out.c_str());
        auto r = run_on(c, {"build", "-o", out});
        for (const auto& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
        for (const auto& m : c.absent) EXPECT_EQ(r.err.find(m), std::string::npos) << m << "\n" << r.err;
        struct stat st;
        if (c.builds) {
            // A warning names its place and the build goes on, ending with its summary.
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(stat(out.c_str(), &st), 0);
            EXPECT_NE(r.out.find(" items ("), std::string::npos) << r.out;
            // A few rows build without a message, such as the decomposed accents; for them the
            // summary need not mention a warning.
            if (!c.messages.empty()) {
                EXPECT_NE(r.out.find(" warning"), std::string::npos) << r.out;
            }
            if (!c.summary.empty()) {
                EXPECT_NE(r.out.find(c.summary), std::string::npos) << r.out;
            }
        } else {
            // The last line counts the problems, and nothing is written.
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_NE(r.err.find(" problem"), std::string::npos) << r.err;
            // stat() must fail here: the output was removed before the run, so if it exists, the
            // failed build has written it.
            EXPECT_NE(stat(out.c_str(), &st), 0) << "written";
            EXPECT_EQ(r.out, "");
        }
    }
}

// The problems come out sorted by file and line, whatever order the checks found them in; a
// file's problems stop at 50 and one line counts the rest; a good check ends with one line
// that says what the issue holds.
TEST_F(SourceChecks, ProblemsAreSortedCappedAndAGoodCheckSaysWhatItHolds) {
    // Three files are at fault: a missing title picture in the manifest, 60 TABs on one line of
    // writing.txt and a bad mark in welcome.txt. That is enough to show both the order between
    // files and the limit within one.
    const BadFolder f{"many",
                      {{"title1", "nothing.pcx"}},
                      {{"articles/writing.txt", bytes(std::string(60, '\t') + "\n")},
                       {"articles/welcome.txt", bytes("{bad}\n")}},
                      {}};
    auto r = run_on(f, {"check"});
    EXPECT_EQ(r.exit_code, 1);
    std::vector<std::string> lines;
    for (size_t at = 0; at < r.err.size();) {
        const size_t end = r.err.find('\n', at);
        lines.push_back(r.err.substr(at, end - at));
        at = end + 1;
    }
    // One line for welcome.txt, 50 for writing.txt, one that counts its other 10, one for the
    // manifest and the summary: 54 lines, the last at index 53. The summary counts all 62
    // problems, those not shown included.
    ASSERT_EQ(lines.size(), 1u + 50 + 1 + 1 + 1) << r.err;
    EXPECT_EQ(lines[0].rfind("articles/welcome.txt:1:1: unknown markup {bad}", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("articles/writing.txt:1:1: a TAB", 0), 0u) << lines[1];
    EXPECT_EQ(lines[50].rfind("articles/writing.txt:1:50: a TAB", 0), 0u) << lines[50];
    EXPECT_EQ(lines[51], "articles/writing.txt: and 10 more problems");
    EXPECT_EQ(lines[52].rfind("issue.txt:11:8: nothing.pcx", 0), 0u) << lines[52];
    EXPECT_NE(lines[53].find(": 62 problems"), std::string::npos) << lines[53];

    std::string src;
    auto good = run_on({"good", {}, {}, {}}, {"check"}, &src);
    EXPECT_EQ(good.exit_code, 0) << good.err;
    EXPECT_EQ(good.err, "");
    // The number of bytes is left open, as it changes with the art and the packing. src goes into
    // the pattern unescaped, so the temporary path must not hold characters such as "(" or "+".
    EXPECT_TRUE(std::regex_match(good.out, std::regex(src + ": 3 items \\(2 articles, 1 picture\\), 2 cels, 2 modules, "
                                                             "3 article pages, [0-9]+ bytes\n")))
        << good.out;

    // A file where the folder is meant says so, and which folder to give.
    auto file = run_program({kQpmake, "check", src + "/issue.txt"});
    EXPECT_EQ(file.exit_code, 1);
    // run_program is called directly here, so the folder's path stays in the message.
    EXPECT_EQ(file.err, src + "/issue.txt: a file, not a folder (give the folder that holds issue.txt: " + src + ")\n" +
                            "qpmake: " + src + "/issue.txt: 1 problem\n");
}

// The map says, page by page and column by column, which lines hold items and which are free:
// items on a later page make the pages before it count, and the last page is the hidden one.
TEST_F(SourceChecks, TheMapShowsUsedAndFreeLines) {
    auto r = run_on({"map", {{"picture 105", "art/picture-fractal"}},
                     {{"menu.txt", bytes(std::string(20, '\n') + "{hl}CONTENTS\n\n\n\nWelcome\nA picture\nWriting\n" +
                                         "An orphan\n" + std::string(76, '\n') + "{hl}Later\nFar away\n")}}, {}},
                    {"map"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "page 1, left column (items 0-19): the cover side, no items\n"
              "page 1, right column (items 20-39): free 28-38\n"
              "  24 article  Welcome\n"
              "  25 picture  A picture\n"
              "  26 article  Writing\n"
              "  27 no item  An orphan\n"
              "page 2, left column (items 40-59): free 44-58\n"
              "page 2, right column (items 60-79): free 64-78\n"
              "page 3, left column (items 80-99): free 84-98\n"
              "page 3, right column (items 100-119): free 104, 106-118\n"
              "  105 picture  Far away\n"
              "page 4 (hidden), left column (items 120-139): free 124-138\n"
              "page 4 (hidden), right column (items 140-159): free 144-158\n");
}

// The preview writes every page of an article as the reader draws it: the same bytes as the
// reader's own screenshots when a user opens the item from the contents and turns its pages,
// so --open leads to the very screen that the menu does. A contents page is the one a user
// comes back to from its first item, the bar on that item.
TEST_F(SourceChecks, PreviewWritesTheReadersOwnPages) {
    const std::string shots = dir.file("shots");
    std::string src;
    // The output folder does not exist yet, so preview has to make it. Item 24 has two pages, and
    // each gets a file with the page's number in two digits.
    auto r = run_on({"preview", {}, {}, {}}, {"preview", "24", "-o", shots}, &src);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, shots + "/item24-01.png\n" + shots + "/item24-02.png\n");
    const auto first = file_bytes(shots + "/item24-01.png"), second = file_bytes(shots + "/item24-02.png");
    ASSERT_GT(first.size(), 1000u);
    EXPECT_NE(first, second);

    TempDir by_hand;
    // Builds the same folder the preview was drawn from, under the name that the reader looks for
    // in its directory; a different source would make the comparison below meaningless.
    ASSERT_EQ(run_program({kQpmake, "build", src, "-o", by_hand.file("QP#67.EXE")}).exit_code, 0);
    write_bytes(by_hand.file("QP#67.CFG"), {1, 0, 0x02, 0x4F, 0});
    // The first two Enter keys lead past the titles to the contents, the third opens item 24. Then
    // a.png is its first page, Right turns to the second for b.png, and Esc goes back to the
    // contents for c.png, with the bar on item 24. The shots have relative names and land in
    // by_hand, the directory given to run_program.
    const std::string script =
        "wait 10\nkey Enter\nwait 40\nkey Enter\nwait 60\nkey Enter\nwait 60\nshot a.png\nkey Right\nwait 20\nshot b.png\n"
        "key Esc\nwait 60\nshot c.png\nkey Esc\n";
    write_bytes(by_hand.file("s.txt"), bytes(script));
    auto run = run_program({QP_QP67, "--headless", "--mute", "--no-mouse", "--dir", by_hand.path, "--script", by_hand.file("s.txt")},
                           by_hand.path);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Whole files are compared and not just pixels, so preview and the reader's screenshots also
    // have to encode their PNGs in the same way.
    EXPECT_TRUE(file_bytes(by_hand.file("a.png")) == first);
    EXPECT_TRUE(file_bytes(by_hand.file("b.png")) == second);

    // A picture is one PNG, a contents page one; an item that holds nothing is refused.
    auto picture = run_on({"preview", {}, {}, {}}, {"preview", "25", "-o", shots});
    EXPECT_EQ(picture.exit_code, 0) << picture.err;
    EXPECT_EQ(picture.out, shots + "/item25.png\n");
    auto page = run_on({"preview", {}, {}, {}}, {"preview", "page1", "-o", shots});
    EXPECT_EQ(page.exit_code, 0) << page.err;
    EXPECT_EQ(page.out, shots + "/page1.png\n");
    EXPECT_TRUE(file_bytes(by_hand.file("c.png")) == file_bytes(shots + "/page1.png")) << "page 1 holds items 24, 25 and 26";
    auto none = run_on({"preview", {}, {}, {}}, {"preview", "30", "-o", shots});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.err, "qpmake: item 30 holds no article or picture\n");
}

// Decodes a PNG to three bytes a pixel, rows from the top without gaps, so pixel (x, y) starts at
// 3 * (y * width + x). The format is set between the two libpng calls because the second one
// converts to it. A PNG that cannot be read gives an empty vector, which callers catch by checking
// the size.
std::vector<uint8_t> png_pixels(const std::vector<uint8_t>& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) return {};
    return px;
}

// A magazine of one's own: the name of the manifest's 'magazine' entry stands in the contents
// header where the stored header names its own, and nothing else on the screen changes.
TEST_F(SourceChecks, TheMagazinesNameIsInTheContentsHeader) {
    // Here the background is the skeleton's fixed drawing and not "art:background", so the name
    // can change the header only; the logo has a test of its own further down.
    const std::string plain = dir.file("plain"), named = dir.file("named");
    ASSERT_EQ(run_on({"plain", {}, {}, {}}, {"preview", "page1", "-o", plain}).exit_code, 0);
    auto r = run_on({"named", {{"magazine", "\"H\xC3\xADrmond\xC3\xB3 #1\""}}, {}, {}}, {"preview", "page1", "-o", named});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto a = png_pixels(file_bytes(plain + "/page1.png")), b = png_pixels(file_bytes(named + "/page1.png"));
    ASSERT_EQ(a.size(), 640u * 480 * 3);
    ASSERT_EQ(b.size(), a.size());
    // Differing pixels are counted in two groups. The header's box is 15 cells of 8 pixels wide, x
    // from 260 to 379, and one row of text high, y from 62 to 77. The new name is shorter than the
    // stored one, so the box also covers the cells that must have become blank.
    unsigned header = 0, elsewhere = 0;
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x)
            if (std::memcmp(&a[3 * (y * 640 + x)], &b[3 * (y * 640 + x)], 3) != 0) {
                // The name's 15 cells from x = 260: the stored header's "Quillorpost #67".
                if (y >= 62 && y < 78 && x >= 260 && x < 260 + 8 * 15) ++header;
                else ++elsewhere;
            }
    // The lower bound keeps the test from passing when the name has no effect at all and both
    // pictures are the same.
    EXPECT_GT(header, 100u);
    EXPECT_EQ(elsewhere, 0u);
    auto long_name = run_on({"too long", {{"magazine", "\"A name far too long for it\""}}, {}, {}}, {"check"});
    EXPECT_EQ(long_name.exit_code, 1);
    EXPECT_NE(long_name.err.find("issue.txt:22:10: a name of 26 characters (the contents header has room for 21"), std::string::npos)
        << long_name.err;
}

// The builder's art is lettered with the font and the magazine's name wherever the manifest
// gives them: a font line after the art builds the same program file as one before it.
TEST_F(SourceChecks, TheManifestsOrderDoesNotMatter) {
    const std::vector<Change> art = {{"buttons", "art:buttons"}, {"background", "art:background"}, {"title1", "art:title1"},
                                     {"cel UJ", "art:cel-uj"}};
    // In first, the skeleton's font line stays near the top, above the art. In last, it is removed
    // and added again as the final line, behind the art and the magazine. The font named there has
    // to be the same as the skeleton's, or the two files could differ for that reason.
    std::vector<Change> first = art, last = {{"font", ""}};
    first.push_back({"magazine", "\"Hajnal\""});
    last.insert(last.end(), art.begin(), art.end());
    last.push_back({"magazine", "\"Hajnal\""});
    last.push_back({"font", "console:Uni2-VGA16+FullGreek-VGA16"});
    // Each folder is built to its own file, and the two are compared whole.
    const std::string a = dir.file("first.exe"), b = dir.file("last.exe");
    auto r = run_on({"font first", first, {}, {}}, {"build", "-o", a});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = run_on({"font last", last, {}, {}}, {"build", "-o", b});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(file_bytes(a) == file_bytes(b)) << "the font's place in the manifest changed the build";
}

// The magazine's name is lettered into the builder's logo on the background and its first title
// picture, in place of the sample's.
TEST_F(SourceChecks, TheMagazinesNameIsLetteredIntoTheArt) {
    // The "art:" entries make the builder draw these two pictures during the run. The same list
    // without the name gives the sample to compare with, so the name is the only difference
    // between the two folders.
    const std::vector<Change> art = {{"background", "art:background"}, {"title1", "art:title1"}};
    std::vector<Change> named = art;
    named.push_back({"magazine", "\"H\xC3\xADrmond\xC3\xB3 #1\""});
    const std::string plain = dir.file("plain"), mine = dir.file("mine");
    ASSERT_EQ(run_on({"plain", art, {}, {}}, {"preview", "page1", "-o", plain}).exit_code, 0);
    auto r = run_on({"named", named, {}, {}}, {"preview", "page1", "-o", mine});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const auto a = png_pixels(file_bytes(plain + "/page1.png")), b = png_pixels(file_bytes(mine + "/page1.png"));
    ASSERT_EQ(a.size(), 640u * 480 * 3);
    ASSERT_EQ(b.size(), a.size());
    // The logo is set at twice the font's size from (24, 16): "Hírmondó #1" is 11 cells of 16
    // pixels, the sample's QUILLORPOST 11 as well; they differ there and in the header only.
    unsigned logo = 0, header = 0, elsewhere = 0;
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x)
            if (std::memcmp(&a[3 * (y * 640 + x)], &b[3 * (y * 640 + x)], 3) != 0) {
                // The logo's box is 11 cells of 16 pixels from x = 24, so up to 199, and 32 rows
                // from y = 16. Both names are 11 characters long there, so neither leaves anything
                // outside the box.
                if (y >= 16 && y < 48 && x >= 24 && x < 24 + 16 * 11) ++logo;
                else if (y >= 62 && y < 78) ++header;
                else ++elsewhere;
            }
    EXPECT_GT(logo, 500u);
    EXPECT_GT(header, 100u);
    EXPECT_EQ(elsewhere, 0u);
    // The first title picture is drawn anew for the name.
    const std::string pa = dir.file("plain.exe"), pb = dir.file("named.exe");
    // The contents page does not show the title picture, so both folders are built and the title1
    // streams are taken out of the files and compared.
    ASSERT_EQ(run_on({"plain", art, {}, {}}, {"build", "-o", pa}).exit_code, 0);
    ASSERT_EQ(run_on({"named", named, {}, {}}, {"build", "-o", pb}).exit_code, 0);
    ProgramFile fa, fb;
    std::string error;
    ASSERT_TRUE(open_program_file(pa, fa, error)) << error;
    ASSERT_TRUE(open_program_file(pb, fb, error)) << error;
    std::vector<uint8_t> ta, tb;
    ASSERT_TRUE(extract_stream(fa, fixed_stream_offset(fa.data, layout::kTitle1), ta, error)) << error;
    ASSERT_TRUE(extract_stream(fb, fixed_stream_offset(fb.data, layout::kTitle1), tb, error)) << error;
    EXPECT_EQ(ta.size() > 0, true);
    EXPECT_FALSE(ta == tb) << "the first title picture still shows the sample's name";
}

// The sample issue builds from its sources without a word.
TEST(SampleIssue, ChecksWithoutAWarning) {
    // This checks the folder named issue in the source tree itself, so an edit there that brings
    // even a warning fails this test.
    auto r = run_program({kQpmake, "check", std::string(QP_SOURCE_DIR) + "/issue"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// Links out of the folder and FIFOs: refused at once, and the build writes nothing.
TEST_F(SourceChecks, LinksOutAndFifosAreRefusedAndNothingIsWritten) {
    // The target is a good picture, so the place it is reached from is the one thing that can be
    // wrong with the link.
    write_bytes(dir.file("outside.pcx"), make_pcx({}));
    std::string src;
    const std::string out = dir.file("QP#67.EXE");
    write_bytes(out, {1, 2, 3});
    // The link and the FIFO are made after the folder: a first run names them as missing.
    auto first = run_on({"links", {{"title1", "link.pcx"}, {"title2", "fifo.pcx"}}, {}, {}}, {"check"}, &src);
    EXPECT_EQ(first.exit_code, 1);
    ASSERT_EQ(symlink(dir.file("outside.pcx").c_str(), (src + "/link.pcx").c_str()), 0);
    // Opening a FIFO for reading blocks until somebody writes to it, so a tool that opened it
    // before looking at its type would hang here.
    ASSERT_EQ(mkfifo((src + "/fifo.pcx").c_str(), 0644), 0);
    auto r = run_program({kQpmake, "build", src, "-o", out});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("issue.txt:11:8: " + src + "/link.pcx: a link that leads out of the source folder"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("issue.txt:12:8: " + src + "/fifo.pcx: a FIFO, not a file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("qpmake: " + src + ": 2 problems; nothing written\n"), std::string::npos) << r.err;
    // The output had these three bytes before the build, so a failed build must neither empty nor
    // remove it.
    EXPECT_EQ(file_bytes(out), (std::vector<uint8_t>{1, 2, 3}));
    // A link round in a loop, and one to nothing, are said to be so.
    ASSERT_EQ(unlink((src + "/link.pcx").c_str()), 0);
    ASSERT_EQ(unlink((src + "/fifo.pcx").c_str()), 0);
    // The two names now point at each other, and the third points at a name that does not exist.
    // The targets are relative, so they are looked up inside the source folder and the links do
    // not count as leading out of it.
    ASSERT_EQ(symlink("fifo.pcx", (src + "/link.pcx").c_str()), 0);
    ASSERT_EQ(symlink("link.pcx", (src + "/fifo.pcx").c_str()), 0);
    ASSERT_EQ(symlink("gone.pcx", (src + "/title3.pcx").c_str()), 0);
    std::string manifest;
    {
        const auto m = file_bytes(src + "/issue.txt");
        manifest.assign(m.begin(), m.end());
    }
    manifest += "picture 27 title3.pcx\n";
    write_bytes(src + "/issue.txt", bytes(manifest));
    r = run_program({kQpmake, "check", src});
    EXPECT_NE(r.err.find("issue.txt:11:8: " + src + "/link.pcx: a link that leads round in a loop (to fifo.pcx)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(src + "/title3.pcx: a link to gone.pcx, which names nothing"), std::string::npos) << r.err;
}

// No command writes its output over one of its inputs: the same file by device and inode,
// under its own name, through a link or a second hard link. The input stays as it was.
TEST_F(SourceChecks, AnOutputThatIsAnInputIsRefused) {
    std::string src;
    ASSERT_EQ(run_on({"good", {{"picture 25", "p.pcx"}}, {{"p.pcx", make_pcx({})}}, {}}, {"check"}, &src).exit_code, 0);
    ASSERT_EQ(symlink((src + "/menu.txt").c_str(), dir.file("menu-link").c_str()), 0);
    // A second hard link has no target path that could be followed: only device and inode show
    // that it is the same file as p.pcx.
    ASSERT_EQ(link((src + "/p.pcx").c_str(), dir.file("second-name.pcx").c_str()), 0);
    const std::string program = dir.file("QP#67.EXE");
    // The extract and explode rows need a good program file as their input, so it is built before
    // any case runs.
    ASSERT_EQ(run_program({kQpmake, "build", src, "-o", program}).exit_code, 0);
    ASSERT_EQ(symlink(program.c_str(), dir.file("program-link").c_str()), 0);
    struct Case {
        std::vector<std::string> command;
        std::string input;  // the file that must stay as it was
    };
    // The output is the last word in each row, and the check below relies on that. The menu is
    // reached by its own name, through a link and by a path with "." and "..". The explode row
    // names a program file, which is no bare stream, but the message asked for shows that the
    // output is refused before that matters.
    const Case cases[] = {
        {{"build", src, "-o", src + "/menu.txt"}, src + "/menu.txt"},
        {{"build", src, "-o", src + "/issue.txt"}, src + "/issue.txt"},
        {{"build", src, "-o", src + "/p.pcx"}, src + "/p.pcx"},
        {{"build", src, "-o", dir.file("menu-link")}, src + "/menu.txt"},
        {{"build", src, "-o", dir.file("second-name.pcx")}, src + "/p.pcx"},
        {{"build", src, "-o", src + "/./articles/../menu.txt"}, src + "/menu.txt"},
        {{"extract", program, "--item", "24", "-o", program}, program},
        {{"extract", program, "--item", "24", "-o", dir.file("program-link")}, program},
        {{"implode", src + "/menu.txt", src + "/menu.txt"}, src + "/menu.txt"},
        {{"explode", program, dir.file("program-link")}, program},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command[0] + " -> " + c.command.back());
        const auto before = file_bytes(c.input);
        std::vector<std::string> argv = {kQpmake};
        argv.insert(argv.end(), c.command.begin(), c.command.end());
        const auto r = run_program(argv);
        EXPECT_EQ(r.exit_code, 1);
        // The message starts with the output as the user typed it, so with a link it names the
        // link and not the file behind it.
        EXPECT_NE(r.err.find(c.command.back() + ": is "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("give another name for the output (nothing written)"), std::string::npos) << r.err;
        EXPECT_TRUE(file_bytes(c.input) == before) << "the input was written over";
    }
    // An output beside the inputs is written as before.
    EXPECT_EQ(run_program({kQpmake, "extract", program, "--item", "24", "-o", dir.file("24.txt")}).exit_code, 0);
}

// qpmake watch builds the issue again whenever a source changes and keeps the last good build
// in its output, also while a later change does not build; it ends on SIGTERM with exit 0.
TEST_F(SourceChecks, WatchBuildsAgainOnEveryChangeAndKeepsTheLastGood) {
    std::string src;
    ASSERT_EQ(run_on({"watched", {{"title1", "art:title1"}}, {}, {}}, {"check"}, &src).exit_code, 0);
    const std::string out = dir.file("W.EXE"), log = dir.file("watch.out"), errs = dir.file("watch.err");
    const std::string pages = dir.file("pages");
    // run_program returns an exit code and so waits for the end of the program. The watch has to
    // go on while the test changes files, so it gets a process of its own.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child leaves through _exit, which skips the exit handlers and stream buffers it has
        // inherited from the test program; exit() would run and write those a second time.
        if (!freopen(log.c_str(), "w", stdout) || !freopen(errs.c_str(), "w", stderr)) _exit(127);
        // --for limits the run, so that a watch left behind by a test that stops early still ends
        // by itself. execl returns only when it has failed, and the status 127 then shows up at
        // the end of the test.
        execl(kQpmake.c_str(), "qpmake", "watch", src.c_str(), "-o", out.c_str(), "--preview", "26", pages.c_str(), "--for",
              "300", nullptr);
        _exit(127);
    }
    // Waits (a minute at most, the machine may be busy) until `file` holds `text` `count` times.
    auto wait_for = [&](const std::string& file, const std::string& text, long count) {
        // 1200 rounds of 50 ms make the minute. Both logs grow during the whole test, so a caller
        // has to ask for the running total: the first build is count 1, the second count 2, and so
        // on. Asking for 1 again would be met by the old line at once.
        for (int tries = 0; tries < 1200; ++tries) {
            const auto b = file_bytes(file);
            const std::string t(b.begin(), b.end());
            long n = 0;
            for (size_t at = t.find(text); at != std::string::npos; at = t.find(text, at + 1)) ++n;
            if (n >= count) return true;
            usleep(50000);
        }
        return false;
    };
    // Saved as an editor saves: written whole under a hidden name, then renamed over the old,
    // so that the watch never sees a file half written.
    auto save = [](const std::string& path, const std::vector<uint8_t>& content) {
        // The temporary file is in the same folder and so on the same file system, where rename()
        // replaces the old file in one step.
        const std::string temporary = path.substr(0, path.rfind('/')) + "/.saving";
        write_bytes(temporary, content);
        ASSERT_EQ(rename(temporary.c_str(), path.c_str()), 0);
    };
    auto item_text = [&](unsigned item) {
        auto r = run_program({kQpmake, "extract", out, "--item", std::to_string(item), "-o", "-"});
        return r.out;
    };
    EXPECT_TRUE(wait_for(log, " items (", 1));
    EXPECT_EQ(item_text(26).find("Changed while watched"), std::string::npos);
    // The first preview is drawn after the first build's line.
    for (int tries = 0; tries < 1200 && file_bytes(pages + "/item26-01.png").empty(); ++tries) usleep(50000);
    const auto before = file_bytes(pages + "/item26-01.png");
    EXPECT_FALSE(before.empty());
    save(src + "/articles/writing.txt", bytes("Changed while watched\n"));
    EXPECT_TRUE(wait_for(log, " items (", 2));
    EXPECT_NE(item_text(26).find("Changed while watched"), std::string::npos);
    // The preview of the item is drawn again for the change: the reader's page differs.
    for (int tries = 0; tries < 1200 && file_bytes(pages + "/item26-01.png") == before; ++tries) usleep(50000);
    // A preview that has vanished would also differ from the old one, so it is checked first that
    // there is something in the file.
    EXPECT_FALSE(file_bytes(pages + "/item26-01.png").empty());
    EXPECT_FALSE(file_bytes(pages + "/item26-01.png") == before) << "the preview was not drawn again";
    const auto good = file_bytes(out);
    save(src + "/articles/writing.txt", bytes("a\tb\n"));
    EXPECT_TRUE(wait_for(errs, "writing.txt:1:2: a TAB", 1));
    // This line comes when the watch has dealt with the failed round; only after it does comparing
    // the output with the good build prove anything.
    EXPECT_TRUE(wait_for(errs, out + " keeps the last good build", 1));
    EXPECT_TRUE(file_bytes(out) == good);
    // What the builder's art is drawn from changes: the art is drawn again, not taken from before.
    auto title = [&] {
        auto r = run_program({kQpmake, "extract", out, "--stream", "title1", "-o", "-"});
        return r.out;
    };
    // Taken before the magazine's name is added, as the sample to compare with. The title is an
    // "art:" entry in this folder, so the name must change it.
    const std::string plain_title = title();
    std::string manifest;
    {
        const auto m = file_bytes(src + "/issue.txt");
        manifest.assign(m.begin(), m.end());
    }
    // The text is mended before the name is added. The other way round, a round in between would
    // see the new name together with the TAB and fail.
    save(src + "/articles/writing.txt", bytes("Good again\n"));
    save(src + "/issue.txt", bytes(manifest + "magazine Hajnal\n"));
    // The failed round printed no summary, so the next good build is the third. It may have seen
    // one of the two changes only, and the loop below therefore waits until both are in the
    // output.
    EXPECT_TRUE(wait_for(log, " items (", 3));
    // The two files may be seen in two rounds, each a build: wait (a minute at most) for both.
    for (int tries = 0; tries < 1200 && (item_text(26).find("Good again") == std::string::npos || title() == plain_title); ++tries)
        usleep(50000);
    EXPECT_NE(item_text(26).find("Good again"), std::string::npos);
    EXPECT_NE(title(), plain_title) << "the first title still shows the sample's name";
    // WIFEXITED is true only for a process that ended by itself. Without a handler SIGTERM would
    // kill the watch, and the status would tell of a signal instead of exit 0.
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// An article saved with its accents apart from their letters (as an editor that decomposes
// saves it) builds to the very text of one saved with them composed: each mark on its own letter.
TEST_F(SourceChecks, DecomposedAccentsBuildTheLettersTheyMake) {
    const std::string composed = "K\u00F6sz\u00F6n\u0151, \u00C1rv\u00EDzt\u0171r\u0151 t\u00FCk\u00F6rf\u00FAr\u00F3g\u00E9p "
                                 "\u00D6\u00DC\u00D3\u0150\u00DA\u00C9\u0170\u00CD \u00E0\u00E7\u00F1\u00E5\u00E2\n";
    const std::string decomposed = "Ko\u0308szo\u0308no\u030B, A\u0301rvi\u0301ztu\u030Bro\u030B tu\u0308ko\u0308rfu\u0301ro\u0301ge\u0301p "
                                   "O\u0308U\u0308O\u0301O\u030BU\u0301E\u0301U\u030BI\u0301 a\u0300c\u0327n\u0303a\u030Aa\u0302\n";
    std::string text[2];
    // Both texts go into writing.txt, item 26 of the skeleton, and are compared as stored in the
    // program file, so the bytes for the code page have to agree.
    for (int k = 0; k < 2; ++k) {
        const std::string out = dir.file(k ? "decomposed.exe" : "composed.exe");
        const auto r = run_on({"accents", {}, {{"articles/writing.txt", bytes(k ? decomposed : composed)}}, {}}, {"build", "-o", out});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        text[k] = run_program({kQpmake, "extract", out, "--item", "26", "-o", "-"}).out;
    }
    // If both extractions failed, the two results would be equal because they are empty.
    EXPECT_FALSE(text[0].empty());
    EXPECT_TRUE(text[0] == text[1]) << "the decomposed letters came out otherwise";
}

// A build and a preview written inside the source folder are the watch's own files, not a
// change of the sources: the issue is built once, not again and again for its own output.
TEST_F(SourceChecks, WatchDoesNotTakeItsOwnOutputForAChange) {
    std::string src;
    ASSERT_EQ(run_on({"watched inside", {{"title1", "art:title1"}}, {}, {}}, {"check"}, &src).exit_code, 0);
    // Both the build and the preview are written inside the watched folder. --for ends the watch
    // after a while, which leaves it time for further rounds; a watch that took W.EXE or pages for
    // a change would print a second summary.
    const auto r = run_program({kQpmake, "watch", src, "-o", src + "/W.EXE", "--preview", "26", src + "/pages", "--for", "3"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    long builds = 0;
    for (size_t at = r.out.find(" items ("); at != std::string::npos; at = r.out.find(" items (", at + 1)) ++builds;
    EXPECT_EQ(builds, 1) << r.out;
    EXPECT_FALSE(file_bytes(src + "/pages/item26-01.png").empty()) << r.err;
}

// '#' starts a comment only where a word starts: names with '#' are names.
TEST_F(SourceChecks, HashesInNamesAreNotComments) {
    // The value of module1 has two "#": the one in QP#67_1.S3M is inside a word and belongs to the
    // name, the one after the spaces starts a word and begins the comment. The name also occurs as
    // a cel's, in the manifest and in the article's mark, where it must be kept as well.
    const BadFolder f{"hashes",
                      {{"module1", "music/QP#67_1.S3M   # the first module"}, {"cel QP#1", "art:cel-disk"}},
                      {{"music/QP#67_1.S3M", build_s3m(S3mLayout{})},
                       {"articles/writing.txt", bytes("  {cel QP#1}\n")}},
                      {}};
    auto r = run_on(f, {"build", "-o", dir.file("out.exe")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto e = run_program({kQpmake, "extract", dir.file("out.exe"), "--stream", "module1", "-o", "-"});
    ASSERT_EQ(e.exit_code, 0) << e.err;
    // Equal bytes show that the file with the full name was read, and that the comment behind it
    // did not become part of the name or an extra word.
    EXPECT_TRUE(bytes(e.out) == build_s3m(S3mLayout{}));
    auto cel = run_program({kQpmake, "extract", dir.file("out.exe"), "--cel", "QP#1", "-o", dir.file("c")});
    EXPECT_EQ(cel.exit_code, 0) << cel.err;
}

// The pixels of an 8-bit PCX, as the reader takes them: one after another from offset 128.
std::vector<uint8_t> pcx_pixels(const std::vector<uint8_t>& pcx, size_t count) {
    std::vector<uint8_t> px;
    // Stops 769 bytes before the end, so that the palette block is not read as pixels. The file
    // must be longer than that, because the subtraction is unsigned and would wrap; the import
    // test checks the size before it calls this. Lines are not told apart, which is right only
    // while bytes a line equal the width.
    for (size_t i = 128; i < pcx.size() - 769 && px.size() < count; ++i) {
        if (pcx[i] >= 0xC0) {
            // A byte from C0h on is a run: its low six bits are the count and the next byte is the
            // value, so C5 07 gives five pixels of 7. The extra step skips that value. Smaller
            // bytes are single pixels.
            px.insert(px.end(), pcx[i] & 0x3F, pcx[i + 1]);
            ++i;
        } else {
            px.push_back(pcx[i]);
        }
    }
    // A last run may go past count and is cut; pixels that are missing come out as 0.
    px.resize(count);
    return px;
}

// A picture with far more than 256 colours, so that importing it has to choose a palette. Red runs
// from 0 to 255 across 640 columns, green down 480 rows, and blue repeats every 256 steps of x +
// y: the last corner (639, 479) is 255, 255, 94.
Pixel gradient(unsigned x, unsigned y) {
    return {static_cast<uint8_t>(x * 255 / 639), static_cast<uint8_t>(y * 255 / 479), static_cast<uint8_t>((x + y) % 256), 255};
}

// PNG pictures become PCX pictures that look like them, in the mode their size selects, and the
// background keeps the reader's fixed colours.
TEST_F(SourceChecks, PngPicturesAreImported) {
    const Pixel ochre = {200, 150, 40, 255};
    // Three uses of a PNG: a full-size picture, a small one, and a background whose rows from 400
    // down are one flat colour. That flat part covers the button bar's place and brings the one
    // warning that the run may give.
    const BadFolder f{"png pictures",
                      {{"picture 25", "p.png"}, {"background", "bg.png"}, {"picture 27", "small.png"}},
                      {{"p.png", make_png(640, 480, gradient)},
                       {"bg.png", make_png(640, 480, [&](unsigned x, unsigned y) { return y < 400 ? gradient(x, y) : ochre; })},
                       {"small.png", make_png(320, 200, [](unsigned x, unsigned y) { return gradient(x * 2, y * 2); })},
                       {"menu.txt", bytes(std::string(20, '\n') + "{hl}CONTENTS\n\n\n\nWelcome\nA picture\nWriting\nSmall\n")}},
                      {}};
    const std::string out = dir.file("png.exe");
    auto r = run_on(f, {"build", "-o", out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Skips the place in the manifest, which ends at the first ": ", and compares the 68
    // characters behind it, the length of the expected text.
    EXPECT_EQ(r.err.substr(r.err.find(": ") + 2, 68), "warning: bg.png: the button bar's place is plain where these buttons");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    auto extract = [&](const std::vector<std::string>& what) {
        std::vector<std::string> argv = {kQpmake, "extract", out};
        argv.insert(argv.end(), what.begin(), what.end());
        argv.insert(argv.end(), {"-o", "-"});
        auto e = run_program(argv);
        EXPECT_EQ(e.exit_code, 0) << e.err;
        return bytes(e.out);
    };
    struct Case {
        std::vector<std::string> what;
        unsigned width, height;
        std::function<Pixel(unsigned, unsigned)> source;
    };
    const Case cases[] = {
        {{"--item", "25"}, 640, 480, gradient},
        {{"--item", "27"}, 320, 200, [](unsigned x, unsigned y) { return gradient(x * 2, y * 2); }},
        {{"--stream", "background"}, 640, 480, [&](unsigned x, unsigned y) { return y < 400 ? gradient(x, y) : ochre; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what[1]);
        const auto pcx = extract(c.what);
        ASSERT_GT(pcx.size(), 128u + 769);
        EXPECT_EQ(pcx[3], 8);
        EXPECT_EQ(pcx[65], 1);
        EXPECT_EQ(pcx[12] | pcx[13] << 8, c.width);  // 640 keeps the 640x480 mode, 320 selects mode 13h
        EXPECT_EQ(pcx[66] | pcx[67] << 8, c.width);
        EXPECT_EQ(pcx[pcx.size() - 769], 0x0C);
        // The palette is the last 768 bytes, three for each of the 256 entries, with its mark one
        // byte before it. A pixel's colour is found at three times its value.
        const uint8_t* palette = pcx.data() + pcx.size() - 768;
        const auto px = pcx_pixels(pcx, size_t{c.width} * c.height);
        double error = 0;
        for (unsigned y = 0; y < c.height; ++y)
            for (unsigned x = 0; x < c.width; ++x) {
                const Pixel want = c.source(x, y);
                const uint8_t* got = palette + 3 * px[size_t{y} * c.width + x];
                // Adds up how far red, green and blue are off over the whole picture. The sum
                // divided by three channels and the number of pixels is the mean error, which must
                // stay below 10 of 255; a single pixel may be further off.
                for (int k = 0; k < 3; ++k) error += std::abs(int{got[k]} - int{want[k]});
            }
        EXPECT_LT(error / (3.0 * c.width * c.height), 10.0);  // a close likeness, dithered
    }
    // The background's fixed entries hold the reader's colours and no pixel of it uses them.
    const auto bg = extract({"--stream", "background"});
    // art_palette() has six bits a channel, as VGA palettes do, while a PCX has eight. The stored
    // values are shifted down by two before they are compared.
    const auto art = art_palette();
    const uint8_t* palette = bg.data() + bg.size() - 768;
    for (uint8_t entry : kReservedColours)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(palette[3 * entry + k] >> 2, art[3 * entry + k]) << int{entry};
    // Stops at the first pixel that uses a fixed entry, since one mistake here would otherwise
    // print up to 307,200 failures.
    for (uint8_t p : pcx_pixels(bg, 640 * 480))
        ASSERT_EQ(std::count(std::begin(kReservedColours), std::end(kReservedColours), p), 0) << int{p};
}

// PNG cels are mapped to the background palette: transparent pixels to 0, a colour the palette
// lacks with a warning.
TEST_F(SourceChecks, PngCelsAreMappedToTheBackgroundPalette) {
    const auto art = art_palette();
    // Entry 120 of the background's palette, raised from six to eight bits. It is matched exactly,
    // so the cel's pixels must come out as 120 and no warning may appear.
    const Pixel near = {static_cast<uint8_t>(art[3 * 120] << 2), static_cast<uint8_t>(art[3 * 120 + 1] << 2),
                        static_cast<uint8_t>(art[3 * 120 + 2] << 2), 255};
    auto cel_png = [&](Pixel second, Pixel third) {
        // Four transparent columns, then two of each colour. Giving the same colour twice makes a
        // cel with one colour, and two different ones test how the warning counts the rest.
        return make_png(8, 4, [&](unsigned x, unsigned) { return x < 4 ? Pixel{0, 0, 0, 0} : x < 6 ? second : third; });
    };
    struct Case {
        const char* what;
        Pixel colour, other;
        std::vector<const char*> warnings;  // in the one warning a cel gives: its first far colour, and how many more
    };
    const Case cases[] = {
        {"a colour of the palette", near, near, {}},
        {"a colour it lacks", {255, 0, 255, 255}, {255, 0, 255, 255},
         {"issue.txt:16:8: warning: u.png: colour #FF00FF lands far from the background palette"}},
        {"two colours it lacks", {255, 0, 255, 255}, {255, 0, 128, 255},
         {"issue.txt:16:8: warning: u.png: colour #FF00FF lands far from the background palette: it becomes #",
          ") (and 1 more colour far from it) (give the background colours near the cel's; a saturated red becomes purple"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = dir.file("cel.exe");
        auto r = run_on({c.what, {{"cel UJ", "u.png"}}, {{"u.png", cel_png(c.colour, c.other)}}, {}}, {"build", "-o", out});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        for (const char* w : c.warnings) EXPECT_NE(r.err.find(w), std::string::npos) << r.err;
        // However many colours are far off, the cel gives one warning: it names the first colour
        // and counts the others.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.warnings.empty() ? 0 : 1) << r.err;
        auto e = run_program({kQpmake, "extract", out, "--cel", "UJ", "-o", "-"});
        ASSERT_EQ(e.exit_code, 0);
        const auto cel = bytes(e.out);
        ASSERT_EQ(cel.size(), 800u + 32);
        EXPECT_EQ(cel[2], 8);
        EXPECT_EQ(cel[4], 4);
        for (unsigned y = 0; y < 4; ++y)
            for (unsigned x = 0; x < 8; ++x) {
                // The pixels start at 800, eight to a row. The transparent half must be 0, which
                // the reader does not draw. A colour the palette lacks may become some other
                // entry, but not a reserved one, as those hold the reader's own colours.
                const uint8_t p = cel[800 + y * 8 + x];
                if (x < 4) EXPECT_EQ(p, 0);
                else if (c.warnings.empty()) EXPECT_EQ(p, 120);
                else EXPECT_EQ(std::count(std::begin(kReservedColours), std::end(kReservedColours), p), 0);
            }
    }
}

// A 640x480 grey PNG whose image data inflates to `inflated` bytes of zeros: a few hundred
// kilobytes that would inflate to far more than the picture can hold.
std::vector<uint8_t> png_inflating_to(size_t inflated) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Writes one PNG chunk: the length of the body and the checksum with their high byte first,
    // the four-letter type and the body between them. The checksum covers type and body but not
    // the length, which is why those two are joined first. It is correct here, so the file cannot
    // be refused as merely damaged.
    auto chunk = [&](const char* type, const std::vector<uint8_t>& body) {
        const uint32_t n = static_cast<uint32_t>(body.size());
        for (int k = 3; k >= 0; --k) png.push_back(static_cast<uint8_t>(n >> (8 * k)));
        std::vector<uint8_t> typed(type, type + 4);
        typed.insert(typed.end(), body.begin(), body.end());
        png.insert(png.end(), typed.begin(), typed.end());
        const uLong crc = crc32(0, typed.data(), static_cast<uInt>(typed.size()));
        for (int k = 3; k >= 0; --k) png.push_back(static_cast<uint8_t>(crc >> (8 * k)));
    };
    // Width 0280h is 640 and height 01E0h is 480, at 8 bits in grey. One row needs 640 bytes and a
    // filter byte, so an honest image inflates to 641 * 480 = 307,680 bytes, the limit that the
    // message names.
    chunk("IHDR", {0, 0, 2, 0x80, 0, 0, 1, 0xE0, 8, 0, 0, 0, 0});
    std::vector<uint8_t> zeros(1 << 20, 0), packed;
    z_stream z{};
    deflateInit(&z, 9);
    std::vector<uint8_t> buffer(1 << 16);
    // Feeds the zeros in pieces of at most 1 MB, so the whole size is never held in memory. left
    // is reduced first: it is 0 on the last piece, which therefore goes in with Z_FINISH and
    // closes the stream.
    for (size_t left = inflated; left > 0;) {
        const size_t n = std::min(left, zeros.size());
        left -= n;
        z.next_in = zeros.data();
        z.avail_in = static_cast<uInt>(n);
        // A full output buffer means that deflate may have more to give, so it is called again
        // until it leaves some room; by then it has taken in the whole piece.
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, left ? Z_NO_FLUSH : Z_FINISH);
            packed.insert(packed.end(), buffer.data(), buffer.data() + buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk("IDAT", packed);
    chunk("IEND", {});
    return png;
}

TEST_F(SourceChecks, BadPngsAreRefused) {
    auto png = make_png(640, 480, gradient);
    // The first 100 bytes include the signature and the whole size header, 33 bytes together, so
    // the picture's size can still be read and the damage lies behind it.
    std::vector<uint8_t> cut(png.begin(), png.begin() + 100);
    // In the first row one file serves two entries, and each entry must report it at its own
    // place. A 320x200 picture is fine as an item but not as a title, and 800x600 is too large for
    // an item. The last row has the eight signature bytes and nothing else, so the file counts as
    // a damaged PNG and not as an unknown format.
    const BadFolder cases[] = {
        {"image data inflating to 100 MB", {{"picture 25", "p.png"}, {"title1", "p.png"}}, {{"p.png", png_inflating_to(100u << 20)}},
         {"issue.txt:20:12: p.png: its image data inflates to more than the 307680 bytes a 640x480 picture can need",
          "issue.txt:11:8: p.png: its image data inflates to more than"}},
        {"small title", {{"title1", "t.png"}}, {{"t.png", make_png(320, 200, gradient)}},
         {"issue.txt:11:8: t.png: a 320x200 PNG; the reader shows 640x480"}},
        {"large picture", {{"picture 25", "p.png"}}, {{"p.png", make_png(800, 600, gradient)}},
         {"issue.txt:20:12: p.png: a 800x600 PNG, larger than the screen"}},
        {"damaged", {{"picture 25", "p.png"}}, {{"p.png", cut}}, {"issue.txt:20:12: p.png: a damaged PNG"}},
        {"the signature alone", {{"picture 25", "p.png"}}, {{"p.png", std::vector<uint8_t>(png.begin(), png.begin() + 8)}},
         {"issue.txt:20:12: p.png: a damaged PNG"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto r = run_on(c, {"check"});
        EXPECT_EQ(r.exit_code, 1);
        for (const auto& m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << m << "\n" << r.err;
    }
}

}  // namespace
