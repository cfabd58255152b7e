// qpmake's source checks at the edges the sample's sources never touch.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <png.h>

#include <cstring>

#include "tests/support/issue_fixture.h"
#include "text/reader.h"
#include "tools/qpmake/art.h"
#include "tools/qpmake/art_lettering.h"
#include "tools/qpmake/check.h"
#include "tools/qpmake/diagnostics.h"
#include "tools/qpmake/skeleton.h"
#include "tools/qpmake/sources.h"
#include "tools/qpmake/text_sources.h"

namespace {

// {attr XX} takes one or two hexadecimal digits, never three and never none.
TEST(CoverMarks, AnAttributeTakesAtMostTwoDigits) {
    const std::string refused = "c.txt:1:1: {attr XX} takes two hexadecimal digits";
    struct Case {
        const char* source;
        bool taken;
        uint8_t attribute;
    } cases[] = {
        {"{attr 1F}x\n", true, 0x1F}, {"{attr a}x\n", true, 0x0A}, {"{attr 7f}x\n", true, 0x7F},
        {"{attr 1F0}x\n", false, 0},  {"{attr }x\n", false, 0},    {"{attr 1G}x\n", false, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_EQ(convert_cover_text("c.txt", c.source, out, error), c.taken) << c.source;
        if (c.taken) {
            ASSERT_EQ(out.size(), 4000u) << c.source;
            EXPECT_EQ(out[0], 'x') << c.source;
            EXPECT_EQ(out[1], c.attribute) << c.source;
        } else {
            EXPECT_EQ(error, refused) << c.source;
        }
    }
}

// A line too long names the mend that fits where it stands: in a wrapped text a line that
// starts with a space is kept as written; in a menu item's text the builder could wrap it; in
// any other text the line is to be broken.
TEST(LongLines, TheHintFitsTheText) {
    const std::string spaced = " " + std::string(40, 'x') + " " + std::string(40, 'y') + "\n";
    const std::string plain = std::string(40, 'x') + " " + std::string(40, 'y') + "\n";
    struct Case {
        const char* what;
        std::string text;
        bool wrap, item;
        const char* hint;
    } cases[] = {
        {"wrapped, a space first", spaced, true, false,
         "a line that starts with a space stays as written: break it, or take the space away so that the builder wraps it"},
        {"an item's text, a space first", spaced, false, true, "break the line, or let the builder wrap it ('wrap' after its file name)"},
        {"an item's text", plain, false, true, "break the line, or let the builder wrap it ('wrap' after its file name)"},
        {"another text, a space first", spaced, false, false, "break the line"},
        {"another text", plain, false, false, "break the line"},
    };
    for (const Case& c : cases) {
        Diagnostics d;
        ArticleOptions options;
        options.wrap = c.wrap;
        options.item = c.item;
        std::vector<uint8_t> out;
        EXPECT_FALSE(convert_article_text("a.txt", c.text, out, d, nullptr, options)) << c.what;
        const std::string said = format_diagnostics(d);
        EXPECT_NE(said.find(std::string("longer than 78 characters (") + c.hint + ")"), std::string::npos) << c.what << ": " << said;
    }
}

// The skeleton's background template is the builder's background picture with a dashed line
// around the button bar: away from the line each pixel is the picture's, decoded here from the
// PCX the builder makes. (Its last pixel was black: the unpacking stopped a byte early.)
TEST(SkeletonTemplate, IsTheBackgroundPictureWithTheBarMarked) {
    std::vector<uint8_t> pcx;
    ASSERT_TRUE(make_art("background", {}, pcx));
    ASSERT_GT(pcx.size(), 128u + 769);
    std::vector<uint8_t> index;
    for (size_t at = 128; index.size() < 640u * 480 && at < pcx.size() - 769;) {
        uint8_t b = pcx[at++], count = 1;
        if ((b & 0xC0) == 0xC0) count = b & 0x3F, b = pcx[at++];
        index.insert(index.end(), count, b);
    }
    ASSERT_GE(index.size(), 640u * 480);
    const uint8_t* palette = pcx.data() + pcx.size() - 768;
    TempDir dir;
    std::string error;
    ASSERT_TRUE(write_skeleton(dir.path + "/s", error)) << error;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, (dir.path + "/s/background-template.png").c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
    ASSERT_EQ(image.width, 640u);
    ASSERT_EQ(image.height, 480u);
    unsigned same = 0, marked = 0;
    for (size_t i = 0; i < 640u * 480; ++i) {
        const uint8_t* c = palette + 3 * index[i];
        const uint8_t* got = &rgb[3 * i];
        if (std::memcmp(got, c, 3) == 0) ++same;
        else if (got[0] == 255 && got[1] == 0 && got[2] == 255) ++marked;
        else ADD_FAILURE() << "pixel " << i % 640 << "," << i / 640 << " is " << int(got[0]) << "," << int(got[1]) << ","
                           << int(got[2]) << ", not the picture's " << int(c[0]) << "," << int(c[1]) << "," << int(c[2]);
    }
    EXPECT_EQ(same + marked, 640u * 480);
    EXPECT_GT(marked, 500u);
    EXPECT_LT(marked, 5000u);
}

}  // namespace

namespace {

const std::string kQpmake = QP_QPMAKE;

// --limit takes a plain number of bytes up to the most a stream may decode to; anything else is
// a usage error before a file is touched.
TEST(QpmakeLimit, TakesAPlainNumberUpToTheMost) {
    TempDir dir;
    write_bytes(dir.file("in"), std::vector<uint8_t>(1000, 'a'));
    ASSERT_EQ(run_program({kQpmake, "implode", dir.file("in"), dir.file("packed")}).exit_code, 0);
    const std::string most = std::to_string(kMaxStreamOutput);
    const std::string over = std::to_string(kMaxStreamOutput + 1);
    for (const std::string& bad : {std::string("-5"), std::string(""), std::string("12x"), over, std::string("99999999999999999999999")}) {
        auto r = run_program({kQpmake, "explode", dir.file("packed"), dir.file("out"), "--limit", bad});
        EXPECT_EQ(r.exit_code, 2) << "'" << bad << "': " << r.err;
        EXPECT_NE(r.err.find("--limit takes a number of bytes up to " + most), std::string::npos) << bad;
    }
    auto missing = run_program({kQpmake, "explode", dir.file("packed"), dir.file("out"), "--limit"});
    EXPECT_EQ(missing.exit_code, 2) << missing.err;
    for (const std::string& good : {most, std::string("1000")}) {
        auto r = run_program({kQpmake, "explode", dir.file("packed"), dir.file("out"), "--limit", good});
        EXPECT_EQ(r.exit_code, 0) << good << ": " << r.err;
        EXPECT_EQ(file_bytes(dir.file("out")).size(), 1000u) << good;
    }
}

}  // namespace

namespace {

std::string text_file(const std::string& path) {
    const std::vector<uint8_t> b = file_bytes(path);
    return std::string(b.begin(), b.end());
}

// A cel larger than the screen in either direction is reported as such by qpmake check.
TEST(CelSize, ACelLargerThanTheScreenEitherWayIsReported) {
    struct Case {
        unsigned width, height;
        bool reported;
    } cases[] = {{641, 1, true}, {1, 481, true}, {641, 481, true}, {640, 1, false}, {1, 480, false}};
    for (const Case& c : cases) {
        TempDir dir;
        std::string error;
        ASSERT_TRUE(write_skeleton(dir.path + "/s", error)) << error;
        const std::string manifest = dir.path + "/s/issue.txt";
        std::string text = text_file(manifest);
        const size_t at = text.find("cels/star.png");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 13, "cels/big.cel");
        write_bytes(manifest, std::vector<uint8_t>(text.begin(), text.end()));
        std::vector<uint8_t> cel(800 + size_t{c.width} * c.height, 7);
        cel[0] = 0x19, cel[1] = 0x91;
        cel[2] = static_cast<uint8_t>(c.width), cel[3] = static_cast<uint8_t>(c.width >> 8);
        cel[4] = static_cast<uint8_t>(c.height), cel[5] = static_cast<uint8_t>(c.height >> 8);
        write_bytes(dir.path + "/s/cels/big.cel", cel);
        auto r = run_program({kQpmake, "check", dir.path + "/s"});
        const std::string said = "a cel of " + std::to_string(c.width) + "x" + std::to_string(c.height) + " pixels";
        EXPECT_EQ(r.err.find(said) != std::string::npos, c.reported) << c.width << "x" << c.height << ": " << r.err;
    }
}

// The titles' lettering: its face in the gradient, from the first stop at the top to the last at
// the bottom, over its side, which shows only down and to the right of the face; the picture
// around it as it was. A font whose every glyph is a solid block makes "I" a block of 32x64
// pixels at (20, 20).
TEST(Lettering, TheFaceLiesOverTheSide) {
    const std::vector<uint8_t> solid(4096, 0xFF);
    art::Lettering letter(solid, "I", 20, 4);
    letter.x0 = 20;
    art::Image img(120, 120);
    const art::Gradient face{{art::rgb(255, 0, 0), art::rgb(0, 255, 0)}};
    art::draw_lettering(img, letter, face, art::rgb(0, 0, 255), 6);
    struct Seen {
        const char* where;
        unsigned x, y;
        bool red, green, blue;
    } cases[] = {
        {"the face's top", 36, 24, true, false, false},
        {"the face's bottom", 36, 80, false, true, false},
        {"the side, right of the face", 54, 50, false, false, true},
        {"the side, below the face", 36, 86, false, false, true},
        {"above the letter", 36, 8, false, false, false},
        {"left of the letter", 8, 50, false, false, false},
    };
    for (const Seen& c : cases) {
        const art::Colour px = img.at(c.x, c.y);
        EXPECT_EQ(px.r > 0.5, c.red) << c.where << ": " << px.r << " " << px.g << " " << px.b;
        EXPECT_EQ(px.g > 0.5, c.green) << c.where << ": " << px.r << " " << px.g << " " << px.b;
        EXPECT_EQ(px.b > 0.3, c.blue) << c.where << ": " << px.r << " " << px.g << " " << px.b;
    }
}

}  // namespace

namespace {

// The line that counts a file's problems past the cap stands once, behind that file's last
// shown problem, whether the file comes first, in the middle or last in the sorted report.
TEST(ProblemCap, TheCountOfTheRestFollowsEachFilesLastShownProblemOnce) {
    for (unsigned over : {0u, 1u, 2u}) {  // which of the three files has too many problems
        SCOPED_TRACE("file " + std::to_string(over));
        const std::string files[] = {"a.txt", "b.txt", "c.txt"};
        Diagnostics d;
        for (unsigned f = 0; f < 3; ++f) {
            const unsigned count = f == over ? kShownPerFile + 7 : 2;
            for (unsigned i = 1; i <= count; ++i) report_error(d, {files[f], i, 1}, "a fault");
        }
        std::vector<std::string> lines;
        const std::string said = format_diagnostics(d);
        for (size_t at = 0; at < said.size();) {
            const size_t end = said.find('\n', at);
            lines.push_back(said.substr(at, end - at));
            at = end + 1;
        }
        ASSERT_EQ(lines.size(), 2u + 2u + kShownPerFile + 1u) << said;
        const size_t count_line = 2 * over + kShownPerFile;  // behind the files before it and its own
        EXPECT_EQ(lines[count_line], files[over] + ": and 7 more problems");
        EXPECT_EQ(lines[count_line - 1], files[over] + ":" + std::to_string(kShownPerFile) + ":1: a fault");
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find(" more problem") != std::string::npos; }), 1);
    }
}

// A music message that ends with {noend} has no 1Ah behind its last line: the check measures
// that line and counts the lines to the text's own end, and never takes the byte that happens
// to lie past it in memory for part of the text. Each case leaves such a byte there.
TEST(MusicMessage, ItsEndWithoutTheEndMarkIsTheTextsOwnEnd) {
    struct Case {
        const char* what;
        std::string source;
        uint8_t past;         // the byte left in memory behind the text
        const char* told;     // a warning expected
        const char* not_told; // and one that must not come
    } cases[] = {
        {"a last line too long", "{hl}" + std::string(56, 'm') + "{plain}{noend}", 'm',
         "music-message.txt:1:56: warning: a line of 56 characters", nullptr},
        {"a last line that fits", std::string(55, 'm') + "{noend}", 'm', nullptr, "a line of"},
        {"eleven lines, the last open", std::string(10, '\n') + "m{noend}", '\r', nullptr, "12 lines"},
        {"twelve lines, the last open", std::string(11, '\n') + "m{noend}", 'm',
         "music-message.txt:12:1: warning: 12 lines: drawn from y 230, the message has room for 11", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string error;
        const std::string src = dir.path + "/s";
        ASSERT_TRUE(write_skeleton(src, error)) << error;
        write_bytes(src + "/music-message.txt", std::vector<uint8_t>(c.source.begin(), c.source.end()));
        IssueSources s;
        SourcePlaces places;
        std::vector<TextUse> uses;
        Diagnostics read;
        read_issue(src, s, places, uses, read);
        ASSERT_EQ(read.errors, 0u) << format_diagnostics(read);
        ASSERT_FALSE(s.music_message.empty());
        ASSERT_NE(s.music_message.back(), 0x1A);
        std::vector<uint8_t> spare = s.music_message;
        spare.push_back(c.past);
        spare.pop_back();
        s.music_message = std::move(spare);  // the same storage, the byte still behind the text
        Diagnostics d;
        check_sources(s, places, uses, d);
        const std::string said = format_diagnostics(d);
        if (c.told) {
            EXPECT_NE(said.find(c.told), std::string::npos) << said;
        }
        if (c.not_told) {
            EXPECT_EQ(said.find(c.not_told), std::string::npos) << said;
        }
    }
}

}  // namespace
