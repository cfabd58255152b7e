/*
 * Writes the folder a new issue starts from: a manifest, its texts, and a few images computed on
 * the spot. The texts are string constants paired with their relative names in one table; the
 * images come from small drawing functions whose pixels png_file encodes. write_skeleton makes the
 * folders first, then writes the texts and then the images, stopping at the first failure. The
 * names in the manifest, the table and the image list have to agree, and so do the manifest's item
 * numbers and the lines of the menu text.
 */
#include "tools/qpmake/skeleton.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <cmath>
#include <vector>

#include "base/files.h"
#include "data/colours.h"
#include "data/layout.h"
#include "tools/qpmake/art.h"
#include "tools/qpmake/image_files.h"

namespace {

const char kManifest[] = R"(# A new issue: each line names one source, relative to this folder; see docs/ISSUE-SOURCES.md.
# "art:NAME" is drawn by the builder; replace it with your own picture (PCX or PNG) when you have one.
font          console:Uni2-VGA16+FullGreek-VGA16
menu-text     menu.txt
cover-text    cover.txt
music-text    music.txt
music-message music-message.txt
background    art:background
buttons       art:buttons
cursors       art:cursors
title1        art:title1
title2        art:title2
intro         art:intro
module1       art:module-calm
module2       art:module-bright
cel UJ        art:cel-uj
cel MUSIC     art:cel-music

article-text 24 articles/welcome.txt wrap
picture      25 art:picture-fractal
article-text 26 articles/writing.txt

# Pictures and cels of your own, as PNG: a full-screen picture of 640x480, one of 320x200 (the
# reader shows it in its low mode), and a cel whose see-through pixels stay see-through.
# background-template.png is the menu's background with the button bar's place marked: draw
# your own over it, keep the bar where it is, and name it on the background line above.
picture      27 pictures/sunrise.png
picture      28 pictures/small.png
cel STAR      cels/star.png

# The magazine's name: the contents header, the window's title, the first title picture and the
# logo on the background say it. And a hidden page: with "hidden-page yes" the contents' last
# page is shown only once a reader unlocks it (qpmake unlock); item 44 lies there.
magazine      "My Magazine"
hidden-page   yes
article-text 44 articles/hidden.txt
)";

// Lines 0 to 19 are the left column of page 0, the cover side; the items start at line 24.
const char kMenu[] = R"({cel UJ}



{hl}   MY MAGAZINE



{hl} Arrows move, Enter opens,
{hl} Esc leaves.










{hl}CONTENTS



Welcome
A picture
Writing an issue
A picture of your own (PNG)
A small one (320x200)

   {cel STAR}









{hl}THE HIDDEN PAGE



A hidden article
)";

const char kHidden[] = R"({hl}A HIDDEN ARTICLE{plain}

Only a reader who has unlocked the hidden page sees this.
)";

// Its paragraphs are long single lines because the manifest gives this article the word "wrap".
const char kWelcome[] = R"({hl}WELCOME{plain}

This is a new issue, made by qpmake new. Its articles are plain UTF-8 text files in the articles folder. This one is wrapped by the builder: its paragraphs may be written on lines of any length, and qpmake joins and breaks them to fit the reader's line of 78 characters.

An empty line starts a new paragraph; a {acc}colour mark{plain} changes the colour of what follows. A line that starts with a space stays as it is written, and so does a line that holds a cel:

  {cel UJ}



{page}
{hl}A NEW PAGE{plain}

A line holding only the page mark moves the text on to the next page of twenty lines.
)";

// The manifest gives no "wrap" for this one, so the lines have to be broken by hand.
const char kWriting[] = R"({hl}WRITING AN ISSUE{plain}

This article is not wrapped: each line is shown as it is written, and a line
may hold 78 characters.

  issue.txt         what goes into the program file, one source a line
  menu.txt          the contents: line N is the title of item N
  articles/         the articles, in UTF-8
  music.txt         the music menu; lines with the bullet are its choices

Check the sources with  qpmake check .  and build the program file with
qpmake build . -o QP#67.EXE
)";

const char kMusic[] = R"(


               {cel MUSIC}



                        {hl}MUSIC{plain}


           ■ The calm one
           ■ The bright one
           ■ --- No Music ---{noend}
)";

const char kMusicMessage[] = "{hl}Music is off: start the reader with music to choose it.{plain}{noend}\n";

const char kCover[] = R"({attr 1F}
{attr 1F}  C:\>
)";

// A sunrise over a calm sea in smooth gradients, for the import to reduce to its palette.
std::vector<uint8_t> sunrise(unsigned w, unsigned h) {
    std::vector<uint8_t> px;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            // Positions are fractions of the width and height, so both sizes that write_skeleton
            // asks for show the same scene. The sun's centre sits at 0.55 of the height, where the
            // sky's gradient ends and the sea's begins.
            const double t = static_cast<double>(y) / h, dx = (x - w / 2.0) / w, dy = (y - h * 0.55) / h;
            const double sun = std::exp(-(dx * dx + dy * dy) * 60);
            double r, g, b;
            if (t < 0.55) r = 40 + 200 * t / 0.55, g = 30 + 110 * t / 0.55, b = 90 + 40 * t / 0.55;
            else r = 20 + 30 * (1 - t), g = 40 + 40 * (1 - t), b = 90 + 60 * (1 - t);
            // The glow fades with distance: at the centre sun is 1, and a tenth of the picture
            // away it is exp(-0.6), about 0.55. The sums can pass 255 (red is about 288 at the
            // centre), hence the clamp before the cast.
            r += 255 * sun, g += 200 * sun, b += 120 * sun;
            for (double v : {r, g, b}) px.push_back(static_cast<uint8_t>(v > 255 ? 255 : v));
        }
    return px;
}

// The background palette's colour `i` in 8-bit components.
void palette_colour(const std::vector<uint8_t>& palette, unsigned i, uint8_t* rgb) {
    // Widens 6 bits to 8 by repeating the top two bits at the bottom, so that 63 becomes 252 | 3 =
    // 255 and 0 stays 0. A plain shift would leave white at 252.
    for (int k = 0; k < 3; ++k) rgb[k] = static_cast<uint8_t>(palette[3 * i + k] << 2 | palette[3 * i + k] >> 4);
}

// A five-pointed star in the background palette's highlight colour, see-through around it.
std::vector<uint8_t> star(unsigned n) {
    const auto palette = art_palette();
    std::vector<uint8_t> px;
    for (unsigned y = 0; y < n; ++y)
        for (unsigned x = 0; x < n; ++x) {
            // The half pixel measures from pixel centres: with n = 32, columns 15 and 16 lie at
            // -0.5 and 0.5, which keeps the star centred.
            const double dx = x - n / 2.0 + 0.5, dy = y - n / 2.0 + 0.5, r = std::hypot(dx, dy);
            // The edge's distance swings five times a turn between 1.0 and 0.1 of the half size:
            // for n = 32, from 16 pixels at a point to 1.6 in a notch.
            const bool on = r < n / 2.0 * (0.55 + 0.45 * std::cos(5 * std::atan2(dy, dx)));
            uint8_t rgb[3];
            palette_colour(palette, kHighlightColour, rgb);
            px.insert(px.end(), rgb, rgb + 3);
            px.push_back(on ? 255 : 0);
        }
    return px;
}

// The menu's background as the builder draws it, with the button bar's place framed by a
// dashed line: where a background of one's own must leave the bar.
std::vector<uint8_t> background_template() {
    std::vector<uint8_t> pcx;
    // 128 bytes of header and 769 of palette block are the least a 256-colour PCX holds; the check
    // also keeps the subtraction in the loop below from wrapping. An empty result makes
    // write_skeleton report that the image could not be made.
    if (!make_art("background", {}, pcx) || pcx.size() < 128 + 769) return {};
    const auto palette = art_palette();
    std::vector<uint8_t> index;  // the builder's 640x480 picture, its runs unpacked
    // A byte from 0xC0 up carries a run length in its low six bits and the colour follows it: C5
    // 07 gives five pixels of colour 7. The bound on `at` leaves room for that second byte and
    // stops before the palette block. The resize afterwards trims a last run that goes too far, or
    // fills up with colour 0.
    for (size_t at = 128; index.size() < 640u * 480 && at + 1 < pcx.size() - 769;) {
        uint8_t b = pcx[at++], count = 1;
        if (b >= 0xC0) count = b & 0x3F, b = pcx[at++];
        index.insert(index.end(), count, b);
    }
    index.resize(640u * 480);
    std::vector<uint8_t> px(index.size() * 3);
    for (size_t i = 0; i < index.size(); ++i) palette_colour(palette, index[i], &px[3 * i]);
    // The frame stands four pixels outside the bar on every side. The right and bottom edges add
    // 3, not 4, because x + width is already one past the last pixel.
    const int x0 = static_cast<int>(layout::kButtonLooks[0].x) - 4, y0 = static_cast<int>(layout::kButtonBarY) - 4;
    const int x1 = static_cast<int>(layout::kButtonLooks[6].x + layout::kButtonLooks[6].width) + 3;
    const int y1 = static_cast<int>(layout::kButtonBarY + layout::kButtonHeight) + 3;
    // Draws where x + y is 0 to 3, skips 4 to 7, and so on, which makes dashes of four pixels
    // along both directions. It writes without a bounds check, so the frame has to lie inside the
    // picture.
    auto mark = [&](int x, int y) {
        if ((x + y) / 4 % 2) return;
        uint8_t* p = &px[(static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 3];
        p[0] = 255, p[1] = 0, p[2] = 255;
    };
    for (int x = x0; x <= x1; ++x) mark(x, y0), mark(x, y1);
    for (int y = y0; y <= y1; ++y) mark(x0, y), mark(x1, y);
    return png_file(640, 480, px, false);
}

struct File {
    const char* name;
    const char* text;
};
// Names are relative to the new folder, and a subfolder used here must be among those
// write_skeleton creates beforehand.
const File kFiles[] = {
    {"issue.txt", kManifest},         {"menu.txt", kMenu},       {"cover.txt", kCover},
    {"music.txt", kMusic},            {"music-message.txt", kMusicMessage},
    {"articles/welcome.txt", kWelcome}, {"articles/writing.txt", kWriting}, {"articles/hidden.txt", kHidden},
};

}  // namespace

bool write_skeleton(const std::string& dir, std::string& error) {
    // Letting mkdir itself fail on an existing name is what protects a folder already there from
    // being written into. A later failure returns without removing what has been created so far,
    // so a second try needs another name or a cleared folder.
    if (mkdir(dir.c_str(), 0755) != 0) {
        error = dir + ": " + (errno == EEXIST ? std::string("already exists; give a new folder") : std::strerror(errno));
        return false;
    }
    for (const char* sub : {"/articles", "/pictures", "/cels"}) {
        if (mkdir((dir + sub).c_str(), 0755) != 0) {
            error = dir + sub + ": " + std::strerror(errno);
            return false;
        }
    }
    for (const auto& f : kFiles) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(f.text);
        if (!write_file_replacing(dir + "/" + f.name, bytes, std::strlen(f.text), error)) return false;
    }
    // All four images are made in memory before the first is written; an empty one is caught in
    // the loop below.
    const std::pair<const char*, std::vector<uint8_t>> images[] = {
        {"pictures/sunrise.png", png_file(640, 480, sunrise(640, 480), false)},
        {"pictures/small.png", png_file(320, 200, sunrise(320, 200), false)},
        {"cels/star.png", png_file(32, 32, star(32), true)},
        {"background-template.png", background_template()},
    };
    for (const auto& [name, data] : images) {
        if (data.empty()) {
            error = std::string(name) + ": could not be made";
            return false;
        }
        if (!write_file_replacing(dir + "/" + name, data.data(), data.size(), error)) return false;
    }
    return true;
}
