// The reader's key and click tables, a row for every key and every click region: the contents,
// save mode, the article viewer, the music choice menu and the cover screen. Every row checks
// what the reader says it shows (reader_view) and what the screen shows: the test issue's font
// draws each glyph as its own code in its top row, so the header, the page counter, the titles,
// an article's lines and the music text are read back from the pixels; the bars are found by
// their colours, the buttons' looks by their images' colours. Music is on, and the two modules
// are tones two octaves apart, so a row hears which module plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>

#include "data/colours.h"
#include "data/issue_data.h"
#include "data/layout.h"
#include "host/script.h"
#include "pc/machine.h"
#include "pc/state.h"
#include "reader/view.h"
#include "startup/main_line.h"
#include "tests/support/corpus.h"
#include "tests/support/machine_fixture.h"
#include "tests/support/png_read.h"
#include "tests/support/s3m_builder.h"

namespace {

constexpr uint8_t kUnlock = 0x67;  // the hidden page's unlock value

std::vector<uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The selectable items, their kind (1 article, 2 picture) and their lines (articles).
struct ItemSpec {
    unsigned index;
    const char* title;
    uint8_t kind;
    unsigned lines;
};
const ItemSpec kItems[] = {
    {24, "Welcome", 1, 5},          {25, "A picture", 2, 0},     {26, "Twenty lines", 1, 20},
    {33, "Long read", 1, 45},       {44, "Page two, left", 1, 1}, {55, "Left, row 15", 1, 1},
    {64, "Page two, right", 1, 1},  {70, "Right, row 10", 1, 1}, {105, "Only right", 1, 1},
    {125, "Only left", 1, 1},       {165, "Page five", 1, 1},    {405, "Last, left", 1, 1},
    {425, "Last, right", 1, 1},     {445, "Hidden", 1, 1},
};

std::string menu_title(unsigned item) {
    if (item == 20) return "\xAB" "Contents";
    for (const auto& i : kItems)
        if (i.index == item) return i.title;
    return "";
}
// A square wave of 32 samples a period, looped; `octave` sets the tone: 261 Hz at 4, 1046 at 6.
std::vector<uint8_t> tone_module(unsigned octave) {
    S3mLayout m;
    m.sample_length = 4096;
    m.loop_begin = 0;
    m.loop_end = 4096;
    for (unsigned i = 0; i < 4096; ++i) m.sample_data.push_back(i % 32 < 16 ? 0xE0 : 0x20);
    m.default_volume = 64;
    m.patterns = {{{0, 0, note(octave, 0), 1, 64}}};
    return build_s3m(m);
}

// Button b's released (look 0) or pressed (look 1) image: one colour, 100 + 2b + look.
uint8_t button_colour(unsigned b, unsigned look) { return static_cast<uint8_t>(100 + 2 * b + look); }

const std::vector<uint8_t> kPicturePixels = sample_pixels(640, 480, 25);

IssueSources table_issue() {
    IssueSources s;
    for (unsigned i = 0; i < 487; ++i) {
        auto line = menu_line(menu_title(i));
        s.menu.insert(s.menu.end(), line.begin(), line.end());
    }
    for (const auto& i : kItems) {
        if (i.kind == 2) {
            s.items.push_back({i.index, 2, make_pcx(640, 480, kPicturePixels, std::vector<uint8_t>(768, 60))});
        } else {
            s.items.push_back({i.index, 1, numbered_article(i.lines)});
        }
    }
    // The background repeats every 7 pixels; the button bar shows the buttons as the magazine's
    // own background does: the previous button pressed, the others released.
    std::vector<uint8_t> background(640 * 480);
    for (size_t i = 0; i < background.size(); ++i) background[i] = static_cast<uint8_t>(20 + i % 7);
    for (unsigned b = 0; b < 7; ++b) {
        const auto& look = layout::kButtonLooks[b];
        for (unsigned y = 429; y < 464; ++y)
            for (unsigned x = look.x; x < look.x + look.width; ++x) background[y * 640 + x] = button_colour(b, b == 0);
    }
    std::vector<uint8_t> palette(768);
    for (unsigned i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 5);
    s.background = make_pcx(640, 480, background, palette);
    // Glyph c: its code in its top row, nothing below, so text reads back from the screen.
    s.font.assign(4096, 0);
    for (unsigned c = 0; c < 256; ++c) s.font[16 * c] = static_cast<uint8_t>(c);
    for (unsigned b : layout::kButtonStoreOrder) {
        const unsigned w = layout::kButtonLooks[b].width, h = layout::kButtonHeight;
        for (unsigned look = 0; look < 2; ++look) {
            auto image = make_cel(w, h, std::vector<uint8_t>(w * h, button_colour(b, look)));
            s.buttons.insert(s.buttons.end(), image.begin(), image.end());
        }
    }
    // Cursor shape k: a diagonal in colour 200 + k.
    s.cursors.assign(1024, 0);
    for (unsigned shape = 0; shape < 4; ++shape)
        for (unsigned i = 0; i < 16; ++i) s.cursors[shape * 256 + i * 17] = static_cast<uint8_t>(200 + shape);
    s.cover.resize(4000);
    for (unsigned i = 0; i < 2000; ++i) {
        s.cover[2 * i] = static_cast<uint8_t>("C:\\> "[i % 5]);
        s.cover[2 * i + 1] = 0x17;
    }
    // The three choices on lines 9 to 11, and a fourth on line 19, the last that pointing
    // reaches (y 385..399); the keys stop at the gap below line 11.
    std::string music;
    for (unsigned line = 0; line < 20; ++line) {
        if (line == 9) music += "            \xFE Low tone";
        if (line == 10) music += "            \xFE High tone";
        if (line == 11) music += "            \xFE - No Music -";
        if (line == 19) music += "            \xFE Last line";
        if (line == 4) music += "    Choose";
        music += "\r\n";
    }
    s.music_text = bytes(music);
    s.music_message = bytes("\xAB" "No music was asked for" "\xAC" "\r\n");
    s.module1 = tone_module(4);
    s.module2 = tone_module(6);
    s.cels.push_back({"MUSIC", sample_pixels(8, 8, 2)});
    return s;
}

// One look at the reader, taken at a `state` line of the script.
struct Look {
    ReaderView view;
    uint8_t mode = 0;
    bool refresh = false;
    std::vector<uint8_t> screen;  // the 640x480 frame's colour indices
    std::vector<uint8_t> text;    // the text screen's 4,000 bytes
    std::vector<uint8_t> sound;   // the last quarter second the Sound Blaster played
    unsigned sound_rate = 0;      // its bytes a second
    int px = 0, py = 0;           // the pointer
    uint8_t px_colour = 0;        // the cursor's colour where the pointer is
};

// The reader runs in this process; the script's commands run as the headless host runs them
// (host/script.cpp), except that a `state` line takes a look instead of printing one. The
// Sound Blaster's output is taken at every wait, as a host takes it.
struct Driver {
    std::vector<ScriptCommand> commands;
    size_t next = 0;
    uint64_t resume = 0, last = 0;
    std::vector<Look> looks;
    std::vector<uint8_t> sound;
    int px = 600, py = 20;
};
Driver* driver = nullptr;

void capture() {
    Look l;
    l.view = reader_view();
    const Vga& v = pc_vga();
    l.mode = v.mode;
    l.refresh = v.refresh_on;
    l.screen.assign(v.memory, v.memory + 640 * 480);
    l.text.assign(pc_text_memory(), pc_text_memory() + 4000);
    l.sound_rate = 1000000 / pc_sound_byte_period_us();
    const size_t keep = std::min<size_t>(driver->sound.size(), l.sound_rate / 4);
    l.sound.assign(driver->sound.end() - static_cast<std::ptrdiff_t>(keep), driver->sound.end());
    l.px = driver->px;
    l.py = driver->py;
    l.px_colour = l.screen[static_cast<size_t>(l.py) * 640 + static_cast<size_t>(l.px)];
    driver->looks.push_back(std::move(l));
}

void step(void*, bool for_input) {
    Driver& d = *driver;
    std::vector<uint8_t> taken;
    pc_sound_take(taken);
    d.sound.insert(d.sound.end(), taken.begin(), taken.end());
    if (d.next == d.commands.size() && pc_frames() >= d.resume) {
        if (for_input && pc_keys_waiting() == 0 && pc_frames() >= d.last + 2) throw ProcessEnded{3};
        return;
    }
    while (d.next < d.commands.size() && pc_frames() >= d.resume) {
        const ScriptCommand& c = d.commands[d.next++];
        d.last = pc_frames();
        switch (c.kind) {
            case ScriptCommand::Key: pc_key_press(c.character, c.scan); break;
            case ScriptCommand::Wait: d.resume = pc_frames() + c.frames; break;
            case ScriptCommand::Mouse:
                if (c.x >= 0) {
                    pc_mouse_move(2 * c.x, 2 * c.y);
                    d.px = std::min(c.x, 624);  // the driver keeps the pointer inside 0..624, 0..464
                    d.py = std::min(c.y, 464);
                }
                if (c.buttons != 0xFFFF) pc_mouse_buttons(c.buttons);
                break;
            case ScriptCommand::State: capture(); break;
            default: break;
        }
    }
}

struct ReaderRun {
    std::vector<Look> looks;
    int exit_code = -1;
    unsigned saves = 0;
};

const char* const kPastTheTitles = "wait 5\nkey Enter\nwait 40\nkey Enter\nwait 40\nmove 600 20\nwait 2\n";

// Runs the reader in this process: `start` (by default past its title pictures with the pointer
// parked in the header's corner), then `script`, with two retraces after every key and click
// (the menu discards keys typed ahead of a pass). The first command runs at the program's first
// wait, which is its first look at the mouse.
ReaderRun run_reader(const std::string& script, bool music = true, uint8_t hidden_page = 0,
                     const char* start = kPastTheTitles) {
    static const IssueSources sources = table_issue();
    TempDir dir;
    write_config(dir, music, hidden_page);
    std::string full = start;
    std::istringstream in(script);
    for (std::string line; std::getline(in, line);) {
        full += line + "\n";
        if (line.rfind("key ", 0) == 0 || line.rfind("click ", 0) == 0) full += "wait 2\n";
    }
    Driver d;
    std::string error;
    EXPECT_TRUE(parse_script(full, d.commands, error)) << error;
    MachineOptions options;
    options.card = SoundCard::Sb1;
    ReaderRun r;
    if (!start_machine_with_issue(dir, sources, options, error)) {
        ADD_FAILURE() << error;
        return r;
    }
    const auto program = file_bytes(dir.file("QP#67.EXE"));
    MzInfo mz{};
    EXPECT_EQ(mz_parse(program.data(), program.size(), program.size(), &mz), nullptr);
    pc_sound_capture(true);
    driver = &d;
    HostInterface host{step, nullptr};
    pc_set_host(&host);
    try {
        program_entry(kLoadSegment, mz.load_image_size);
    } catch (const ProcessEnded& end) {
        r.exit_code = end.code;
    }
    r.saves = reader_view().saves_written;
    pc_set_host(nullptr);
    pc_shutdown();
    driver = nullptr;
    r.looks = std::move(d.looks);
    return r;
}

// ---- Reading the screen -------------------------------------------------------------------

bool under_cursor(const Look& l, unsigned x, unsigned y) {
    return static_cast<int>(x) >= l.px && static_cast<int>(x) < l.px + 16 && static_cast<int>(y) >= l.py &&
           static_cast<int>(y) < l.py + 16;
}

// The glyphs drawn at (x, y), `count` of them `advance` apart, in any of `colours` (the bar's
// text colour included); a glyph under the cursor reads as '?'.
std::string read_text(const Look& l, unsigned x, unsigned y, unsigned count, unsigned advance,
                      std::vector<uint8_t> colours) {
    colours.push_back(kBarTextColour);
    std::string out;
    for (unsigned g = 0; g < count; ++g) {
        uint8_t code = 0;
        bool hidden = false;
        for (unsigned bit = 0; bit < 8; ++bit) {
            const unsigned px = x + g * advance + bit;
            hidden |= under_cursor(l, px, y);
            const uint8_t c = l.screen[y * 640 + px];
            if (std::find(colours.begin(), colours.end(), c) != colours.end()) code |= 0x80 >> bit;
        }
        out += hidden ? '?' : static_cast<char>(code);
    }
    return out;
}
// `expected` read at (x, y), '?' standing for any glyph under the cursor.
bool text_matches(const std::string& seen, const std::string& expected) {
    if (seen.size() != expected.size()) return false;
    for (size_t i = 0; i < seen.size(); ++i)
        if (seen[i] != '?' && seen[i] != expected[i]) return false;
    return true;
}

// Whether a w x h block at (x, y) is a bar: nearly all of it (the cursor aside) in the bar's
// three colours.
bool bar_at(const Look& l, unsigned x, unsigned y, unsigned w, unsigned h) {
    unsigned in = 0;
    for (unsigned r = 0; r < h; ++r)
        for (unsigned c = 0; c < w; ++c) {
            const uint8_t p = l.screen[(y + r) * 640 + x + c];
            in += p == kBarColour || p == kBarShadowColour || p == kBarTextColour;
        }
    return in + 256 >= w * h;
}
// The menu rows (0..39) that show the contents' highlight bar.
std::vector<unsigned> menu_bars(const Look& l) {
    std::vector<unsigned> rows;
    for (unsigned r = 0; r < 40; ++r)
        if (bar_at(l, r < 20 ? 10 : 320, 100 + 16 * (r % 20), 300, 14)) rows.push_back(r);
    return rows;
}
std::vector<unsigned> music_bars(const Look& l) {
    std::vector<unsigned> lines;
    for (unsigned c = 0; c < 20; ++c)
        if (bar_at(l, 185, 100 + 15 * c, 270, 14)) lines.push_back(c);
    return lines;
}
// Each button's look: 'R' released, 'P' pressed, '-' neither (the most common colour of its
// image's area decides, so the cursor over it does not).
std::string button_looks(const Look& l) {
    std::string out;
    for (unsigned b = 0; b < 7; ++b) {
        const auto& look = layout::kButtonLooks[b];
        std::map<uint8_t, unsigned> count;
        for (unsigned y = 429; y < 464; ++y)
            for (unsigned x = look.x; x < look.x + look.width; ++x) ++count[l.screen[y * 640 + x]];
        const uint8_t most =
            std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
        out += most == button_colour(b, 0) ? 'R' : most == button_colour(b, 1) ? 'P' : '-';
    }
    return out;
}

std::string two_digits(unsigned n) {
    char s[8];
    std::snprintf(s, sizeof s, "%02u", n);
    return s;
}
std::string counter(unsigned page, unsigned last) { return two_digits(page + 1) + "/" + two_digits(last + 1); }

// The tone heard: "silence", "low" (the first module's 261 Hz) or "high" (the second's 1046 Hz),
// from the square wave's crossings of the middle.
std::string tone(const Look& l) {
    if (l.sound.size() < l.sound_rate / 8) return "too short";
    int low = 255, high = 0;
    for (uint8_t b : l.sound) {
        low = std::min<int>(low, b);
        high = std::max<int>(high, b);
    }
    if (high - low < 8) return "silence";
    const int middle = (low + high) / 2, margin = (high - low) / 4;
    unsigned crossings = 0;
    int side = 0;
    for (uint8_t b : l.sound) {
        const int s = b > middle + margin ? 1 : b < middle - margin ? -1 : 0;
        if (s && s != side) {
            crossings += side != 0;
            side = s;
        }
    }
    const double hz = crossings / 2.0 / (static_cast<double>(l.sound.size()) / l.sound_rate);
    if (hz > 200 && hz < 330) return "low";
    if (hz > 850 && hz < 1250) return "high";
    return "a tone of " + std::to_string(static_cast<int>(hz)) + " Hz";
}

// The pixels that differ between two looks, the cursor's block at either pointer aside.
unsigned changed_pixels(const Look& a, const Look& b) {
    unsigned n = 0;
    for (unsigned y = 0; y < 480; ++y)
        for (unsigned x = 0; x < 640; ++x)
            if (!under_cursor(a, x, y) && !under_cursor(b, x, y)) n += a.screen[y * 640 + x] != b.screen[y * 640 + x];
    return n;
}

// ---- What a row expects -------------------------------------------------------------------

enum Shows { kMenu, kSave, kArticle, kMusic, kMusicMessage, kPicture, kCover, kEnded };

struct Want {
    Shows shows = kMenu;
    unsigned page = 0;        // the contents page, or the article's page
    unsigned selected = 24;   // the highlighted item (also the open article or picture)
    unsigned last = 10;       // the contents' last page, or the article's
    const char* module = "QP#67_1.S3M";  // the module playing, or "none"; nullptr: not looked at
    uint8_t colour = 4;
    unsigned music_line = 9;  // the music menu's bar
    bool same = false;        // the screen is as it was before the action, the cursor aside
    const char* buttons = nullptr;  // the button looks, when not those the page gives
    int saves = -1;           // the saves written, when looked at
    const char* last_save = nullptr;  // the last save's file name, when looked at
};

std::string describe(const Look& l) {
    std::ostringstream s;
    s << "screen " << int(l.view.screen) << " menu page " << l.view.menu_page << " selected " << l.view.selected
      << " article " << l.view.article << " page " << l.view.page << " module " << l.view.module << " colour "
      << int(l.view.text_colour) << " save " << l.view.save_mode;
    return s.str();
}

void expect_menu_page_drawn(const Look& l, const Want& w) {
    const std::vector<uint8_t> colours = {w.colour, kHighlightColour};
    EXPECT_TRUE(text_matches(read_text(l, 260, 62, 26, 8, colours), "Quillorpost #67       page")) << "the header";
    EXPECT_TRUE(text_matches(read_text(l, 480, 62, 5, 8, colours), counter(w.page, w.last)))
        << "the page counter reads " << read_text(l, 480, 62, 5, 8, colours);
    for (unsigned r = 0; r < 40; ++r) {
        const unsigned item = 40 * w.page + r;
        std::string title = menu_title(item);
        title.erase(std::remove(title.begin(), title.end(), '\xAB'), title.end());
        std::string expected = title + std::string(31 - menu_title(item).size(), ' ');
        const std::string seen = read_text(l, r < 20 ? 20 : 330, 100 + 16 * (r % 20), expected.size(), 9, colours);
        EXPECT_TRUE(text_matches(seen, expected)) << "item " << item << " reads '" << seen << "'";
    }
}

void check(const ReaderRun& run, const Want& w) {
    if (w.shows == kEnded) {
        EXPECT_EQ(run.exit_code, 0) << "the program ends";
        EXPECT_EQ(run.looks.size(), 1u) << "before the action only";
        return;
    }
    ASSERT_EQ(run.looks.size(), 2u) << "the run ended early, code " << run.exit_code;
    const Look& before = run.looks[0];
    const Look& l = run.looks[1];
    const ReaderView& v = l.view;
    SCOPED_TRACE(describe(l));
    if (w.module) {
        EXPECT_STREQ(v.module, w.module);
        const std::string heard = std::string(w.module) == "none"          ? "silence"
                                  : std::string(w.module) == "QP#67_1.S3M" ? "low"
                                                                           : "high";
        EXPECT_EQ(tone(l), heard) << "what plays";
    }
    EXPECT_EQ(v.text_colour, w.colour);
    if (w.saves >= 0) {
        EXPECT_EQ(v.saves_written, static_cast<unsigned>(w.saves));
    }
    if (w.last_save) {
        EXPECT_STREQ(v.last_save, w.last_save);
    }
    if (w.same) {
        EXPECT_EQ(changed_pixels(before, l), 0u) << "the screen did not change";
    }
    if (w.shows == kCover) {
        EXPECT_EQ(v.screen, kScreenCover);
        EXPECT_EQ(l.mode, 3);
        EXPECT_TRUE(std::equal(l.text.begin(), l.text.end(), table_issue().cover.begin())) << "the cover";
        return;
    }
    if (w.shows == kPicture) {
        EXPECT_EQ(v.screen, kScreenPicture);
        EXPECT_EQ(v.picture, static_cast<int>(w.selected));
        EXPECT_TRUE(l.screen == kPicturePixels) << "the picture fills the screen";
        return;
    }
    EXPECT_EQ(l.mode, 0xFF);
    EXPECT_TRUE(l.refresh);
    const std::vector<uint8_t> colours = {w.colour, kHighlightColour};
    std::string buttons;
    if (w.shows == kArticle) {
        EXPECT_EQ(v.screen, kScreenArticle);
        EXPECT_EQ(v.article, static_cast<int>(w.selected));
        unsigned lines = 0;
        for (const auto& i : kItems)
            if (i.index == w.selected) lines = i.lines;
        const unsigned last = lines / 20;  // 20 lines a page; a last line end on a page's end opens an empty one
        EXPECT_EQ(v.page, w.page);
        EXPECT_EQ(v.last_page, last);
        std::string title = menu_title(w.selected);
        title.resize(31, ' ');
        EXPECT_TRUE(text_matches(read_text(l, 125, 62, 31, 9, colours), title)) << "the title";
        EXPECT_TRUE(text_matches(read_text(l, 480, 62, 5, 8, colours), counter(w.page, last)))
            << "the counter reads " << read_text(l, 480, 62, 5, 8, colours);
        const std::string first = 20 * w.page < lines ? "Line " + std::to_string(20 * w.page + 1) : "";
        EXPECT_TRUE(text_matches(read_text(l, 10, 100, first.size() + 1, 8, colours), first + '\0'))
            << "the page's first line reads " << read_text(l, 10, 100, 8, 8, colours);
        EXPECT_TRUE(menu_bars(l).empty());
        buttons = std::string(w.page == 0 ? "P" : "R") + (w.page == last ? "P" : "R") + "RPPRR";
    } else if (w.shows == kMusic || w.shows == kMusicMessage) {
        EXPECT_EQ(v.screen, kScreenMusic);
        EXPECT_EQ(v.menu_page, w.page);
        EXPECT_TRUE(menu_bars(l).empty());
        if (w.shows == kMusic) {
            EXPECT_TRUE(text_matches(read_text(l, 480, 62, 5, 8, colours), counter(w.page, w.last)));
            EXPECT_TRUE(text_matches(read_text(l, 100 + 8 * 14, 100 + 15 * 10, 9, 8, colours), "High tone"))
                << "the music text";
            EXPECT_EQ(music_bars(l), std::vector<unsigned>{w.music_line});
        } else {
            EXPECT_TRUE(text_matches(read_text(l, 187, 230, 22, 8, colours), "No music was asked for"))
                << "the message reads " << read_text(l, 187, 230, 22, 8, colours);
            EXPECT_TRUE(music_bars(l).empty());
        }
        buttons = std::string(w.page == 0 ? "P" : "R") + (w.page == w.last ? "P" : "R") + "RRRRR";
    } else {
        EXPECT_EQ(v.screen, kScreenMenu);
        EXPECT_EQ(v.article, -1);
        EXPECT_EQ(v.save_mode, w.shows == kSave);
        EXPECT_EQ(v.menu_page, w.page);
        EXPECT_EQ(v.last_menu_page, w.last);
        EXPECT_EQ(v.selected, w.selected);
        expect_menu_page_drawn(l, w);
        EXPECT_EQ(menu_bars(l), std::vector<unsigned>{w.selected % 40}) << "the bar on the selected item";
        EXPECT_EQ(l.px_colour == 203, w.shows == kSave) << "the disk cursor in save mode only";
        buttons = std::string(w.page == 0 ? "P" : "R") + (w.page == w.last ? "P" : "R") + "RRRRR";
    }
    EXPECT_EQ(button_looks(l), w.buttons ? w.buttons : buttons);
}

struct Row {
    const char* name;
    const char* setup;   // before the first look
    const char* action;  // between the two looks
    Want want;
    uint8_t hidden_page = 0;
    bool music = true;
};

void run_rows(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ReaderRun r = run_reader(std::string(row.setup) + "wait 3\nstate\n" + row.action + "wait 30\nstate\nkey Esc\n",
                                 row.music, row.hidden_page);
        check(r, row.want);
    }
}

// From the first page, with the bar on item 24 (the right column's row 4).
TEST(ReaderTables, ContentsKeys) {
    run_rows({
        {"Down", "", "key Down\n", {.selected = 25}},
        {"Down to the column's last", "", "key Down\nkey Down\nkey Down\n", {.selected = 33}},
        {"Down on the column's last", "key PgDn\n", "key Down\n", {.selected = 33, .same = true}},
        {"Up on the column's first", "", "key Up\n", {.selected = 24, .same = true}},
        {"Up", "key Down\n", "key Up\n", {.selected = 24}},
        {"PgDn", "", "key PgDn\n", {.selected = 33}},
        {"PgUp", "key PgDn\n", "key PgUp\n", {.selected = 24}},
        {"PgUp on the first", "", "key PgUp\n", {.selected = 24, .same = true}},
        {"PgDn on the last", "key PgDn\n", "key PgDn\n", {.selected = 33, .same = true}},
        {"Right, right column: the next page's left column", "", "key Right\n", {.page = 1, .selected = 44}},
        {"Right, left column, its neighbour selectable", "key Right\n", "key Right\n", {.page = 1, .selected = 64}},
        {"Right, left column, no neighbour: the right column's first", "key Right\nkey Down\n", "key Right\n",
         {.page = 1, .selected = 64}},
        {"Right, right column, the next page's line not selectable: its first", "key Right\nkey Right\nkey Down\n",
         "key Right\n", {.page = 2, .selected = 105}},
        {"Right, right column: the same row of the next page", "key Right\nkey Right\nkey Down\nkey Right\n",
         "key Right\n", {.page = 3, .selected = 125}},
        {"Right, left column, the right column empty: the next page",
         "key Right\nkey Right\nkey Down\nkey Right\nkey Right\n", "key Right\n", {.page = 4, .selected = 165}},
        {"Right on the last page's right column", "key End\nkey Right\n", "key Right\n",
         {.page = 10, .selected = 425, .same = true}},
        {"Right on the last page's right column, unlocked", "key End\nkey Left\n", "key Right\n",
         {.page = 11, .selected = 445, .last = 11}, kUnlock},
        {"Right, left column, the right column empty, on the last page", "key End\n", "key Right\n",
         {.page = 11, .selected = 445, .last = 11, .same = true}, kUnlock},
        {"Left, right column, its neighbour selectable", "key Right\nkey Right\n", "key Left\n",
         {.page = 1, .selected = 44}},
        {"Left, right column, no neighbour: the left column's first", "key Right\nkey Right\nkey Down\n", "key Left\n",
         {.page = 1, .selected = 44}},
        {"Left, right column, the left column empty: the previous page",
         "key Right\nkey Right\nkey Down\nkey Right\n", "key Left\n", {.page = 1, .selected = 44}},
        {"Left, left column: the previous page's right column", "key Right\n", "key Left\n", {.selected = 24}},
        {"Left on the first page, left column empty", "", "key Left\n", {.selected = 24, .same = true}},
        {"Home", "key Right\nkey Right\nkey Down\nkey Right\n", "key Home\n", {.selected = 24}},
        {"Home on the first page", "", "key Home\n", {.selected = 24, .same = true}},
        {"End", "", "key End\n", {.page = 10, .selected = 405}},
        {"End on the last page", "key End\nkey Right\n", "key End\n", {.page = 10, .selected = 425, .same = true}},
        {"End, unlocked", "", "key End\n", {.page = 11, .selected = 445, .last = 11}, kUnlock},
        {"a character", "", "key x\n", {.same = true}},
        {"an extended key of no use", "", "key F4\n", {.same = true}},
        {"Enter on an article", "key Down\nkey Down\n", "key Enter\n", {.shows = kArticle, .selected = 26, .last = 1}},
        {"Enter on a picture", "key Down\n", "key Enter\n", {.shows = kPicture, .selected = 25}},
        // The picture's fade back to the contents outlasts the rows' 30 retraces: 40 more.
        {"a key leaves the picture", "key Down\nkey Enter\n", "key Space\nwait 40\n", {.selected = 25}},
        {"a click over an article's title leaves the picture, the pointer back in the corner", "key Down\nkey Enter\n",
         "click left 400 312\nwait 40\nmove 600 20\nwait 2\n", {.selected = 25}},
        {"Esc", "", "key Esc\n", {.shows = kEnded}},
        {"F2", "", "key F2\n", {.module = "QP#67_2.S3M", .same = true}},
        {"F1 after F2", "key F2\n", "key F1\n", {.module = "QP#67_1.S3M", .same = true}},
        {"F3", "", "key F3\n", {.module = "none", .same = true}},
        {"F1 after F3", "key F3\n", "key F1\n", {.module = "QP#67_1.S3M", .same = true}},
        {"F1, no music", "", "key F1\n", {.module = "none", .same = true}, 0, false},
        {"F2, no music", "", "key F2\n", {.module = "none", .same = true}, 0, false},
        {"F10", "", "key F10\n", {.shows = kCover, .module = "none"}},
        {"F10, then a key", "key Right\nkey Right\n", "key F10\nkey Esc\n",
         {.page = 1, .selected = 64, .buttons = "PRRRRRR"}},
        {"F10 after F2, then a key", "key F2\n", "key F10\nkey Down\n", {.module = "QP#67_1.S3M", .buttons = "PRRRRRR"}},
        {"F10 after F3, then a key", "key F3\n", "key F10\nkey x\n", {.module = "QP#67_1.S3M", .buttons = "PRRRRRR"}},
        {"F10 in save mode, then a key", "click left 360 440\n", "key F10\nkey x\n",
         {.shows = kSave, .buttons = "PRRRRRR"}},
    });
}

}  // namespace

namespace {

// A button's image spans x .. x + width - 1 and y 429..463; its hit area leaves out the image's
// top row and leftmost column.
struct Edge {
    const char* name;
    int dx;  // from the image's x; the image's width is added when `from_right`
    bool from_right;
    unsigned y;
    bool hits;
};
const Edge kButtonEdges[] = {
    {"the image's leftmost column", 0, false, 440, false},
    {"the hit area's left edge", 1, false, 440, true},
    {"the hit area's right edge", -1, true, 440, true},
    {"right of the image", 0, true, 440, false},
    {"the image's top row", 2, false, 429, false},
    {"the hit area's top edge", 2, false, 430, true},
    {"the hit area's bottom edge", 2, false, 463, true},
    {"below the image", 2, false, 464, false},
};
std::string click_on_button(unsigned b, const Edge& e, const char* button = "left") {
    const auto& look = layout::kButtonLooks[b];
    const int x = static_cast<int>(look.x) + e.dx + (e.from_right ? static_cast<int>(look.width) : 0);
    return std::string("click ") + button + " " + std::to_string(x) + " " + std::to_string(e.y) + "\n";
}

// Every button's edges, on a screen reached by `setup`: what a hit gives, and that a miss changes
// nothing.
void button_rows(const char* screen, const char* setup, const Want& miss, const Want (&hit)[7], bool music = true) {
    std::vector<Row> rows;
    std::vector<std::string> names, actions;
    names.reserve(7 * 8);
    actions.reserve(7 * 8);
    for (unsigned b = 0; b < 7; ++b) {
        for (const auto& e : kButtonEdges) {
            names.push_back(std::string(screen) + ", button " + std::to_string(b) + ", " + e.name);
            actions.push_back(click_on_button(b, e));
            Want w = e.hits ? hit[b] : miss;
            rows.push_back({names.back().c_str(), setup, actions.back().c_str(), w, 0, music});
        }
    }
    run_rows(rows);
}

constexpr unsigned kRow4 = 170, kRow5 = 186;  // y inside rows 4 and 5 of a column

// The pointer's shape at the page-turn strips' edges: the previous label over x <= 10 and the
// next label over x >= 620, for y 100..400; the arrow elsewhere; the disk everywhere in save
// mode. Shape k is drawn in colour 200 + k from the pointer's own pixel.
TEST(ReaderTables, ThePointersShapeAtTheStripsEdges) {
    struct Case {
        int x, y;
        unsigned shape;  // 0 arrow, 1 previous, 2 next, 3 disk
    };
    const Case cases[] = {
        {5, 99, 0},    {5, 100, 1},   {10, 200, 1},  {5, 400, 1},   {5, 401, 0},   {11, 200, 0},
        {630, 99, 0},  {630, 100, 2}, {620, 200, 2}, {630, 400, 2}, {630, 401, 0}, {619, 200, 0},
        {300, 250, 0},
    };
    for (bool save : {false, true}) {
        std::string script = save ? "click left 360 440\n" : "";
        for (const Case& c : cases) script += "move " + std::to_string(c.x) + " " + std::to_string(c.y) + "\nwait 2\nstate\n";
        const ReaderRun r = run_reader(script + "key Esc\n");
        ASSERT_EQ(r.looks.size(), std::size(cases));
        for (size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(testing::Message() << "x " << cases[i].x << " y " << cases[i].y << (save ? " in save mode" : ""));
            EXPECT_EQ(r.looks[i].px_colour, 200 + (save ? 3 : cases[i].shape));
        }
    }
}

// A pointer resting over a title since start-up, from the reader's first look at it, has not
// moved: the contents open with the bar on the first selectable item, and it follows the pointer
// once the pointer moves, by a pixel.
TEST(ReaderTables, APointerRestingOnATitleSinceStartUpMovesTheBarOnlyOnceItMoves) {
    const ReaderRun r = run_reader("wait 3\nstate\nwait 30\nstate\nmove 401 186\nwait 30\nstate\nkey Esc\n", true, 0,
                                   "move 400 186\nwait 5\nkey Enter\nwait 40\nkey Enter\nwait 40\n");
    ASSERT_EQ(r.looks.size(), 3u);
    for (const Look& l : r.looks) EXPECT_EQ(l.px_colour, 200) << "the arrow where the pointer rests, over item 25";
    check({.looks = {r.looks[0], r.looks[1]}}, {.same = true});
    check({.looks = {r.looks[1], r.looks[2]}}, {.selected = 25});
}

TEST(ReaderTables, ContentsClicks) {
    run_rows({
        // The page-turn strips: x <= 10 and x >= 620, y 101..400.
        {"left strip", "key Right\n", "click left 10 200\n", {.selected = 24}},
        {"left strip, right button: the first page", "key End\n", "click right 10 200\n", {.selected = 24}},
        {"left strip, both buttons: one page", "key End\n", "click both 10 200\n", {.page = 9, .selected = 360}},
        {"left strip on the first page", "", "click left 10 200\n", {.same = true}},
        {"left strip, top edge y = 101", "key Right\n", "click left 5 101\n", {.selected = 24}},
        {"left strip, bottom edge y = 400", "key Right\n", "click left 5 400\n", {.selected = 24}},
        {"above the left strip, y = 100", "key Right\n", "click left 5 100\n", {.page = 1, .selected = 44, .same = true}},
        {"below the left strip, y = 401", "key Right\n", "click left 5 401\n", {.page = 1, .selected = 44, .same = true}},
        {"x = 11 is the list, a line not selectable", "key Right\n", "click left 11 200\n",
         {.page = 1, .selected = 44, .same = true}},
        {"right strip", "", "click left 620 200\n", {.page = 1, .selected = 44}},
        {"right strip, right button: the last page", "", "click right 620 200\n", {.page = 10, .selected = 405}},
        {"right strip, both buttons: one page", "", "click both 620 200\n", {.page = 1, .selected = 44}},
        {"right strip on the last page", "key End\n", "click left 620 200\n", {.page = 10, .selected = 405, .same = true}},
        {"right strip, top edge y = 101", "", "click left 630 101\n", {.page = 1, .selected = 44}},
        {"right strip, bottom edge y = 400", "", "click left 630 400\n", {.page = 1, .selected = 44}},
        {"above the right strip, y = 100", "", "click left 630 100\n", {.same = true}},
        {"below the right strip, y = 401", "", "click left 630 401\n", {.same = true}},
        {"x = 619 is the list: the right column's item", "", "click left 619 202\n",
         {.shows = kArticle, .selected = 26, .last = 1}},
        // Items: the click splits the columns after x = 330, the hover after x = 310.
        {"click at x = 329 opens the left column's line", "key Right\n", "click left 329 170\n",
         {.shows = kArticle, .selected = 44}},
        {"click at x = 330 opens the left column's line", "key Right\n", "click left 330 170\n",
         {.shows = kArticle, .selected = 44}},
        {"click at x = 331 opens the right column's line", "key Right\n", "click left 331 170\n",
         {.shows = kArticle, .selected = 64}},
        {"pointing at x = 310 highlights the left column", "key Right\nkey Right\n", "move 310 170\nwait 2\n",
         {.page = 1, .selected = 44}},
        {"pointing at x = 311 highlights the right column", "key Right\n", "move 311 170\nwait 2\n",
         {.page = 1, .selected = 64}},
        {"pointing at x = 11 does nothing", "key Right\nkey Right\n", "move 11 170\nwait 2\n",
         {.page = 1, .selected = 64}},
        {"pointing at x = 12 highlights", "key Right\nkey Right\n", "move 12 170\nwait 2\n",
         {.page = 1, .selected = 44}},
        {"pointing at x = 618 highlights", "key Right\n", "move 618 170\nwait 2\n", {.page = 1, .selected = 64}},
        {"pointing at x = 619 does nothing", "key Right\n", "move 619 170\nwait 2\n", {.page = 1, .selected = 44}},
        {"pointing at the last pixel row of row 4", "key Down\n", "move 400 179\nwait 2\n", {.selected = 24}},
        {"pointing at the first pixel row of row 5", "", "move 400 180\nwait 2\n", {.selected = 25}},
        {"pointing at y = 100 does nothing", "key Right\nkey Down\nkey Down\n", "move 100 100\nwait 2\n",
         {.page = 1, .selected = 55}},
        {"pointing at y = 101 highlights row 0 if it can", "key Right\n", "move 400 101\nwait 2\n",
         {.page = 1, .selected = 44}},
        {"pointing at y = 399, row 18", "key Down\n", "move 400 399\nwait 2\n", {.selected = 25}},
        {"a click on a picture", "", "click left 400 186\n", {.shows = kPicture, .selected = 25}},
        {"a right click on an item opens it", "", "click right 400 312\n", {.shows = kArticle, .selected = 33, .last = 2}},
        {"both buttons on an item open it", "", "click both 400 312\n", {.shows = kArticle, .selected = 33, .last = 2}},
        {"a click on a line not selectable", "", "click left 100 200\n", {.same = true}},
        {"a right click on a line not selectable", "", "click right 400 120\n", {.same = true}},
        {"a click on the header", "", "click left 300 62\n", {.same = true}},
        {"a click between the list and the bar, y = 420", "", "click left 300 420\n", {.same = true}},
        // Buttons with the right button, and both at once.
        {"next, right button: the last page", "", "click right 150 440\n", {.page = 10, .selected = 405}},
        {"previous, right button: the first page", "key End\n", "click right 80 440\n", {.selected = 24}},
        {"next, both buttons: one page", "", "click both 150 440\n", {.page = 1, .selected = 44}},
        {"previous, both buttons: one page", "key End\n", "click both 80 440\n", {.page = 9, .selected = 360}},
        {"next on the last page", "key End\n", "click left 150 440\n", {.page = 10, .selected = 405, .same = true}},
        {"previous on the first page", "", "click left 80 440\n", {.same = true}},
        {"colour four times", "", "click left 520 440\nclick left 520 440\nclick left 520 440\nclick left 520 440\n", {}},
    });
    const Want menu_hit[7] = {
        {.page = 1, .selected = 44},           // previous, from page 2
        {.page = 3, .selected = 125},          // next
        {.page = 2, .selected = 105, .same = true},  // back: the animation only
        {.shows = kMusic, .page = 2},          // music
        {.shows = kSave, .page = 2, .selected = 105},  // save
        {.shows = kEnded},                     // quit
        {.page = 2, .selected = 105, .colour = 0x68},  // colour
    };
    button_rows("contents", "key Right\nkey Right\nkey Down\nkey Right\n", {.page = 2, .selected = 105, .same = true},
                menu_hit);
}

// Save mode: a click on a line saves that item; the strips do nothing; the pages still turn.
TEST(ReaderTables, SaveModeClicks) {
    const char* save = "click left 360 440\n";
    run_rows({
        {"the save button: save mode, the bar on the first line", "key Down\n", save, {.shows = kSave, .saves = 0}},
        {"an article saved", save, "click left 400 170\n", {.shows = kSave, .saves = 1, .last_save = "QP67CIKK.024"}},
        {"a picture saved, the bar where the pointer moved it", save, "click left 400 186\n",
         {.shows = kSave, .selected = 25, .saves = 1, .last_save = "QPPIC025.PCX"}},
        {"a line not selectable", save, "click left 100 170\n", {.shows = kSave, .saves = 0}},
        {"y = 415, row 19, not selectable", save, "click left 400 415\n", {.shows = kSave, .saves = 0}},
        {"y = 416, below the list", "key Right\nclick left 360 440\n", "click left 100 416\n",
         {.shows = kSave, .page = 1, .selected = 44, .saves = 0}},
        {"the left strip saves what is under it", "key Right\nclick left 360 440\n", "click left 5 170\n",
         {.shows = kSave, .page = 1, .selected = 44, .saves = 1}},
        {"the right strip saves what is under it", save, "click left 630 200\n",
         {.shows = kSave, .selected = 26, .saves = 1, .last_save = "QP67CIKK.026"}},
        {"x = 330 saves the left column's line, the bar pointed at the right one", "key Right\nclick left 360 440\n",
         "click left 330 170\n", {.shows = kSave, .page = 1, .selected = 64, .saves = 1, .last_save = "QP67CIKK.044"}},
        {"x = 331 saves the right column's line", "key Right\nclick left 360 440\n", "click left 331 170\n",
         {.shows = kSave, .page = 1, .selected = 64, .saves = 1, .last_save = "QP67CIKK.064"}},
        {"hover works at any x", "key Right\nclick left 360 440\n", "move 630 170\nwait 2\n",
         {.shows = kSave, .page = 1, .selected = 64}},
        {"next", save, "click left 150 440\n", {.shows = kSave, .page = 1, .selected = 44}},
        {"next, right button", save, "click right 150 440\n", {.shows = kSave, .page = 10, .selected = 405}},
        {"previous", "key Right\nclick left 360 440\n", "click left 80 440\n", {.shows = kSave}},
        {"the save button again", save, "click left 360 440\n", {}},
        {"back: nothing", save, "click left 220 440\n", {.shows = kSave, .same = true}},
        {"music: nothing", save, "click left 290 440\n", {.shows = kSave, .same = true}},
        {"colour: nothing", save, "click left 520 440\n", {.shows = kSave, .same = true}},
        {"quit", save, "click left 450 440\n", {.shows = kEnded}},
        {"Enter opens, it does not save", save, "key Enter\n", {.shows = kArticle, .saves = 0}},
    });
}

// One press saves once, however long it is held.
TEST(ReaderTables, AHeldPressInSaveModeSavesOnce) {
    for (unsigned frames : {3u, 9u, 24u}) {
        SCOPED_TRACE("held for " + std::to_string(frames) + " retraces");
        const std::string hold = "move 400 170\nwait 2\npress left 400 170\nwait " + std::to_string(frames) + "\nrelease\n";
        const ReaderRun r = run_reader("click left 360 440\nwait 3\nstate\n" + hold + "wait 30\nstate\nkey Esc\n");
        check(r, {.shows = kSave, .saves = 1, .last_save = "QP67CIKK.024"});
    }
}

// The viewer, on the three-page article at item 33 (setup opens it on its first page).
TEST(ReaderTables, ViewerKeys) {
    const char* open = "key PgDn\nkey Enter\n";
    const std::string page2 = std::string(open) + "key Right\n", last = std::string(open) + "key End\n";
    auto at = [](unsigned page, bool same = false, const char* module = "QP#67_1.S3M") {
        return Want{.shows = kArticle, .page = page, .selected = 33, .last = 2, .module = module, .same = same};
    };
    run_rows({
        {"Right", open, "key Right\n", at(1)},
        {"Right on the last page", last.c_str(), "key Right\n", at(2, true)},
        {"Left", page2.c_str(), "key Left\n", at(0)},
        {"Left on the first page", open, "key Left\n", at(0, true)},
        {"Home", last.c_str(), "key Home\n", at(0)},
        {"Home on the first page", open, "key Home\n", at(0, true)},
        {"End goes to the last page", open, "key End\n", at(2)},
        {"End on the last page", last.c_str(), "key End\n", at(2, true)},
        {"Up, Down, PgUp, PgDn do nothing", page2.c_str(), "key Up\nkey Down\nkey PgUp\nkey PgDn\n", at(1, true)},
        {"a character", page2.c_str(), "key x\n", at(1, true)},
        // Back from the cover the bar shows the background's looks; a character redraws the page buttons.
        {"a character after the cover", (last + "key F10\nkey Esc\n").c_str(), "key x\n",
         {.shows = kArticle, .page = 2, .selected = 33, .last = 2, .buttons = "RPRRRRR"}},
        {"F2", open, "key F2\n", at(0, true, "QP#67_2.S3M")},
        {"F3", open, "key F3\n", at(0, true, "none")},
        {"F1 after F3", open, "key F3\nkey F1\n", at(0, true, "QP#67_1.S3M")},
        {"F10", open, "key F10\n", {.shows = kCover, .module = "none"}},
        {"F10 and a key: the same page", (page2 + "key F2\n").c_str(), "key F10\nkey Esc\n",
         {.shows = kArticle, .page = 1, .selected = 33, .last = 2, .buttons = "PRRRRRR"}},
        {"Esc", page2.c_str(), "key Esc\n", {.selected = 33}},
        {"a one-page article", "key Right\n", "key Enter\n", {.shows = kArticle, .selected = 44}},
        {"an article of 20 lines: its second page is empty", "key Down\nkey Down\nkey Enter\n", "key End\n",
         {.shows = kArticle, .page = 1, .selected = 26, .last = 1}},
    });
}

TEST(ReaderTables, ViewerClicks) {
    const char* open = "key PgDn\nkey Enter\n";
    const std::string page2 = std::string(open) + "key Right\n", last = std::string(open) + "key End\n";
    auto at = [](unsigned page, bool same = false) {
        return Want{.shows = kArticle, .page = page, .selected = 33, .last = 2, .same = same};
    };
    const Want left = {.selected = 33};
    run_rows({
        // The strips: x <= 10 and x >= 620, y 100..400.
        {"left strip", page2.c_str(), "click left 10 200\n", at(0)},
        {"left strip, right button: the first page", last.c_str(), "click right 10 200\n", at(0)},
        {"left strip, both buttons: one page", last.c_str(), "click both 10 200\n", at(1)},
        {"left strip on the first page", open, "click left 10 200\n", at(0, true)},
        {"x = 11, left button: nothing", page2.c_str(), "click left 11 200\n", at(1, true)},
        {"x = 11, right button: leaves", page2.c_str(), "click right 11 200\n", left},
        {"right strip", open, "click left 620 200\n", at(1)},
        {"right strip, right button: the last page", open, "click right 620 200\n", at(2)},
        {"right strip, both buttons: one page", open, "click both 620 200\n", at(1)},
        {"right strip on the last page", last.c_str(), "click left 620 200\n", at(2, true)},
        {"right strip at y = 100", open, "click left 630 100\n", at(1)},
        {"right strip at y = 400", open, "click left 630 400\n", at(1)},
        {"y = 99 beside the strip, left: nothing", open, "click left 630 99\n", at(0, true)},
        {"y = 401 beside the strip: nothing", open, "click left 630 401\n", at(0, true)},
        {"x = 619, right button: leaves", open, "click right 619 200\n", left},
        {"a left click in the text", page2.c_str(), "click left 300 200\n", at(1, true)},
        {"both buttons in the text: a left click", page2.c_str(), "click both 300 200\n", at(1, true)},
        {"a right click in the text leaves", page2.c_str(), "click right 300 200\n", left},
        {"a right click on the title leaves", page2.c_str(), "click right 200 62\n", left},
        {"a right click at the top leaves", page2.c_str(), "click right 300 0\n", left},
        {"a right click at y = 400 leaves", page2.c_str(), "click right 300 400\n", left},
        {"a right click at y = 420: nothing", page2.c_str(), "click right 300 420\n", at(1, true)},
        {"next, right button: the last page", open, "click right 150 440\n", at(2)},
        {"previous, right button: the first page", last.c_str(), "click right 80 440\n", at(0)},
        {"next, both buttons: one page", open, "click both 150 440\n", at(1)},
        {"previous on the first page", open, "click left 80 440\n", at(0, true)},
        {"next on the last page", last.c_str(), "click left 150 440\n", at(2, true)},
    });
    const Want hit[7] = {
        at(0),                 // previous, from page 2
        at(2),                 // next
        {.selected = 33},      // back
        at(1, true),           // music: inert
        at(1, true),           // save: inert
        {.shows = kEnded},     // quit
        {.shows = kArticle, .page = 1, .selected = 33, .last = 2, .colour = 0x68},  // colour
    };
    button_rows("viewer", page2.c_str(), at(1, true), hit);
}

// The music choice menu, opened by the music button; its bar starts on the first choice.
TEST(ReaderTables, MusicMenu) {
    const char* open = "click left 290 440\n";
    const std::string line10 = std::string(open) + "key Down\n";
    auto music = [](unsigned line, const char* module = "QP#67_1.S3M", bool same = false) {
        return Want{.shows = kMusic, .module = module, .music_line = line, .same = same};
    };
    run_rows({
        {"opened", "", open, music(9)},
        {"Down", open, "key Down\n", music(10)},
        {"Down twice", open, "key Down\nkey Down\n", music(11)},
        {"Down on the last choice", (line10 + "key Down\n").c_str(), "key Down\n", music(11, "QP#67_1.S3M", true)},
        {"Up on the first choice", open, "key Up\n", music(9, "QP#67_1.S3M", true)},
        {"Up", line10.c_str(), "key Up\n", music(9)},
        {"Enter on the first", "key F3\nclick left 290 440\n", "key Enter\n", music(9, "QP#67_1.S3M", true)},
        {"Enter on the second", line10.c_str(), "key Enter\n", music(10, "QP#67_2.S3M", true)},
        {"Enter on No Music", (line10 + "key Down\n").c_str(), "key Enter\n", music(11, "none", true)},
        {"Esc", open, "key Esc\n", {}},
        {"Esc after a choice", line10.c_str(), "key Enter\nkey Esc\n", {.module = "QP#67_2.S3M"}},
        {"a function key: nothing", open, "key F2\n", music(9, "QP#67_1.S3M", true)},
        {"F10: nothing", open, "key F10\n", music(9, "QP#67_1.S3M", true)},
        {"a character: nothing", open, "key x\n", music(9, "QP#67_1.S3M", true)},
        // Pointing: x 171..469, y 101..399, the line (y - 100) div 15 when it is a choice.
        {"pointing at the second", open, "move 300 255\nwait 2\n", music(10)},
        {"pointing at x = 170: nothing", open, "move 170 255\nwait 2\n", music(9)},
        {"pointing at x = 171", open, "move 171 255\nwait 2\n", music(10)},
        {"pointing at x = 469", open, "move 469 255\nwait 2\n", music(10)},
        {"pointing at x = 470: nothing", open, "move 470 255\nwait 2\n", music(9)},
        {"pointing at y = 264, still the second", open, "move 300 264\nwait 2\n", music(10)},
        {"pointing at y = 265, the third", open, "move 300 265\nwait 2\n", music(11)},
        {"pointing below the choices: nothing", line10.c_str(), "move 300 285\nwait 2\n", music(10)},
        {"pointing at y = 399, the last row: line 19", open, "move 300 399\nwait 2\n", music(19)},
        {"pointing at y = 400: nothing", open, "move 300 400\nwait 2\n", music(9)},
        // A move along one axis is a move.
        {"pointing straight down onto the second, x unchanged", (std::string(open) + "move 300 240\nwait 2\n").c_str(),
         "move 300 255\nwait 2\n", music(10)},
        {"pointing sideways onto the second, y unchanged", (std::string(open) + "move 170 255\nwait 2\n").c_str(),
         "move 171 255\nwait 2\n", music(10)},
        // Clicks: the choice area x 201..470, y 236..280 chooses the bar's line.
        {"a click on the second", open, "click left 300 255\n", music(10, "QP#67_2.S3M")},
        {"a click on No Music", open, "click left 300 270\n", music(11, "none")},
        {"a click on the first", "key F2\nclick left 290 440\n", "click left 300 240\n", music(9, "QP#67_1.S3M")},
        {"both buttons on the second", open, "click both 300 255\n", music(10, "QP#67_2.S3M")},
        {"a click at x = 200: pointed, not chosen", open, "click left 200 255\n", music(10)},
        {"a click at x = 201 chooses", open, "click left 201 255\n", music(10, "QP#67_2.S3M")},
        {"a click at x = 470 chooses the bar's line", line10.c_str(), "click left 470 270\n",
         music(10, "QP#67_2.S3M")},
        {"a click at y = 235: pointed, not chosen", ("key F2\n" + line10).c_str(), "click left 300 235\n",
         music(9, "QP#67_2.S3M")},
        {"a click at y = 236 chooses", "key F2\nclick left 290 440\n", "click left 300 236\n", music(9)},
        {"a click at y = 280 chooses the bar's line", line10.c_str(), "click left 300 280\n",
         music(10, "QP#67_2.S3M")},
        {"a click at y = 281: nothing", line10.c_str(), "click left 300 281\n", music(10)},
        {"a right click leaves", line10.c_str(), "click right 300 255\n", {}},
        {"a right click on a button leaves", open, "click right 520 440\n", {}},
        {"no music: the message", "", "click left 290 440\nkey Enter\n", {.shows = kMusicMessage, .module = "none"},
         0, false},
        {"no music: a key ends the message", "click left 290 440\nkey Enter\nwait 30\n", "key x\n",
         {.module = "none"}, 0, false},
        {"no music: a click ends the message", "click left 290 440\nkey Enter\nwait 30\n", "click left 600 20\n",
         {.module = "none"}, 0, false},
        {"no music: the message ends by itself", "click left 290 440\nkey Enter\n", "wait 500\n", {.module = "none"}, 0,
         false},
    });
    const char* line10_setup = "click left 290 440\nkey Down\n";
    const Want hit[7] = {
        music(10, "QP#67_1.S3M", true),  // previous: not tested
        music(10, "QP#67_1.S3M", true),  // next: not tested
        music(10),                       // back: the animation only
        {},                              // music: leaves
        music(10),                       // save: the animation only
        {.shows = kEnded},               // quit
        music(10),                       // colour: the animation only, the colour stays
    };
    button_rows("music menu", line10_setup, music(10, "QP#67_1.S3M", true), hit);
}

}  // namespace

namespace {

// ---- A press of some length -----------------------------------------------------------------
//
// A real click lasts 80 to 150 ms; the script's `click` is one retrace. Every screen that a
// press opens or leaves must end where its key would have ended, however long the press lasted:
// the headless reader is run with a press held for 0 ms (a press and a release between two of
// the reader's polls, which the mouse driver keeps for the next poll), one retrace, 50, 150 and
// 400 ms (3, 9 and 24 retraces at 60 a second), and its last state line and
// screen are compared with those of a run that used the key instead (or, where no key does it,
// the one-retrace click).

struct Headless {
    std::vector<std::string> states;
    Frame frame;
    bool shot = false;
};

Headless run_headless(const std::vector<uint8_t>& program, const std::string& script, bool music) {
    TempDir dir;
    write_bytes(dir.file("QP#67.EXE"), program);
    write_config(dir, music);
    write_bytes(dir.file("s.txt"), bytes(script));
    const CommandResult r = run_program({QP_QP67, "--headless", "--mute", "--dir", dir.path, "--script", dir.file("s.txt")},
                                        dir.path);
    Headless h;
    std::istringstream in(r.out);
    // The console's own lines (the module files' extraction) may run into the first state line.
    for (std::string line; std::getline(in, line);)
        if (const size_t at = line.find("state screen="); at != std::string::npos) h.states.push_back(line.substr(at));
    h.shot = read_png(dir.file("end.png"), h.frame);
    return h;
}

struct HeldRow {
    const char* name;
    const char* setup;  // from the first title picture
    const char* button;
    unsigned x, y;
    const char* key;  // the keys that give the same screen; nullptr: the one-retrace click
    bool music = false;
};

const char* const kToMenu = "wait 5\nkey Enter\nwait 40\nkey Enter\nwait 40\n";

void held_rows(const std::vector<HeldRow>& rows) {
    static const std::vector<uint8_t> program = [] {
        TempDir dir;
        return file_bytes(write_test_issue(dir, table_issue()));
    }();
    ASSERT_FALSE(program.empty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string at = std::to_string(row.x) + " " + std::to_string(row.y);
        const std::string start = std::string(row.setup) + "move " + at + "\nwait 2\n";
        const std::string end = "wait 60\nstate\nshot end.png\n";
        const std::string by_key =
            row.key ? start + row.key + "wait 2\n" + end : start + "click " + row.button + " " + at + "\n" + end;
        const Headless want = run_headless(program, by_key, row.music);
        ASSERT_EQ(want.states.size(), 1u);
        ASSERT_TRUE(want.shot);
        for (unsigned frames : {0u, 1u, 3u, 9u, 24u}) {
            SCOPED_TRACE("held for " + std::to_string(frames) + " retraces");
            const std::string press = "press " + std::string(row.button) + " " + at + "\n" +
                                      (frames ? "wait " + std::to_string(frames) + "\n" : "") + "release\n";
            const Headless got = run_headless(program, start + press + end, row.music);
            ASSERT_EQ(got.states.size(), 1u);
            EXPECT_EQ(got.states[0], want.states[0]);
            ASSERT_TRUE(got.shot);
            EXPECT_TRUE(got.frame.pixels == want.frame.pixels) << "the screen differs from the one the key gives";
        }
    }
}

TEST(HeldPress, TheContentsOpenWhatTheKeyOpens) {
    const std::string menu = kToMenu;
    held_rows({
        {"a picture", kToMenu, "left", 400, 188, "key Enter\n"},
        {"a picture, right button", kToMenu, "right", 400, 188, "key Enter\n"},
        {"an article", kToMenu, "left", 400, 312, "key Enter\n"},
        {"an article, right button", kToMenu, "right", 400, 312, "key Enter\n"},
        {"the music button", kToMenu, "left", 290, 440, nullptr},
        {"the save button", kToMenu, "left", 360, 440, nullptr},
        {"the colour button", kToMenu, "left", 520, 440, nullptr},
        {"the next button", kToMenu, "left", 150, 440, nullptr},
        {"the right strip", kToMenu, "left", 630, 200, nullptr},
        {"a picture's save", (menu + "click left 360 440\nwait 3\n").c_str(), "left", 400, 188, nullptr},
    });
}

TEST(HeldPress, ThePictureAndTheViewerAreLeftAsTheKeyLeavesThem) {
    const std::string menu = kToMenu;
    const std::string picture = menu + "move 400 188\nwait 2\nkey Enter\nwait 5\n";
    // The picture view puts the pointer back where it was when the picture opened: here over
    // an article's title.
    const std::string over_article = menu + "move 400 312\nwait 2\nkey Up\nwait 2\nkey Up\nwait 2\nkey Enter\nwait 5\n";
    const std::string article = menu + "move 400 312\nwait 2\nkey Enter\nwait 5\n";
    // Opened by a click held past the picture's drawing: the button let go, its next press ends it.
    const std::string held_picture = menu + "move 400 188\nwait 2\npress left 400 188\nwait 24\nrelease\nwait 5\n";
    held_rows({
        {"the picture, closed over its own title", picture.c_str(), "left", 400, 188, "key Space\n"},
        {"the picture opened by a held click, closed by the next", held_picture.c_str(), "left", 400, 188, "key Space\n"},
        {"the picture, closed over an article's title", over_article.c_str(), "left", 400, 312, "key Space\n"},
        {"the picture, closed by the right button", over_article.c_str(), "right", 400, 312, "key Space\n"},
        {"the viewer's back button", article.c_str(), "left", 220, 440, "key Esc\n"},
        {"the viewer left by a right click over a title", article.c_str(), "right", 400, 312, "key Esc\n"},
        {"the viewer left by a right click over a picture's title", article.c_str(), "right", 400, 188, "key Esc\n"},
        {"the viewer's next button", article.c_str(), "left", 150, 440, "key Right\n"},
        {"the viewer's right strip", article.c_str(), "left", 630, 200, "key Right\n"},
        {"the viewer's colour button", article.c_str(), "left", 520, 440, nullptr},
    });
}

// The picture view puts the pointer back where it was when the picture opened: opened by Enter
// with the pointer in the header's corner and closed by a click over an article's title, the
// contents come back with the bar still on the picture's line, not on the title the click was
// over, and the pointer is drawn in the corner again.
TEST(HeldPress, APictureClosedByAClickElsewherePutsThePointerBack) {
    TempDir dir;
    const std::vector<uint8_t> program = file_bytes(write_test_issue(dir, table_issue()));
    ASSERT_FALSE(program.empty());
    for (unsigned frames : {1u, 9u}) {
        SCOPED_TRACE("held for " + std::to_string(frames) + " retraces");
        const Headless h = run_headless(program,
                                        std::string(kToMenu) + "move 600 20\nwait 2\nkey Down\nwait 2\nkey Enter\nwait 5\n" +
                                            "press left 400 312\nwait " + std::to_string(frames) +
                                            "\nrelease\nwait 60\nstate\nshot end.png\n",
                                        false);
        ASSERT_EQ(h.states.size(), 1u);
        EXPECT_NE(h.states[0].find("screen=menu "), std::string::npos) << h.states[0];
        EXPECT_NE(h.states[0].find(" selected=25 "), std::string::npos) << h.states[0];
        ASSERT_TRUE(h.shot);
        // Cursor shape 0 is a diagonal from its hot spot: its first pixel in the corner, none over the title.
        EXPECT_EQ(h.frame.pixels[20 * 640 + 600], h.frame.pixels[21 * 640 + 601]) << "the pointer in the corner";
        EXPECT_NE(h.frame.pixels[20 * 640 + 600], h.frame.pixels[20 * 640 + 601]) << "the pointer in the corner";
    }
}

TEST(HeldPress, TheMusicMenuAndTheTitlesEndAsTheKeyEndsThem) {
    const std::string menu = kToMenu;
    const std::string music_menu = menu + "click left 290 440\nwait 3\n";
    const std::string message = music_menu + "key Enter\nwait 30\n";
    held_rows({
        {"a choice", music_menu.c_str(), "left", 300, 255, "key Enter\n", true},
        {"No Music", music_menu.c_str(), "left", 300, 270, "key Enter\n", true},
        {"a choice without music: the message", music_menu.c_str(), "left", 300, 255, "key Enter\n"},
        {"the message ended over an article's title", message.c_str(), "left", 400, 312, "key x\n"},
        {"the music menu left by a right click over a title", music_menu.c_str(), "right", 400, 312, "key Esc\n"},
        {"the music menu left by its button", music_menu.c_str(), "left", 290, 440, "key Esc\n"},
        {"the first title picture ended", "wait 5\n", "left", 400, 312, "key Enter\n"},
        {"the second title picture ended over an article's title", "wait 5\nkey Enter\nwait 40\n", "left", 400, 312,
         "key Enter\n"},
    });
}

}  // namespace
