// The rooms of the tree and who may include whom, as docs/ARCHITECTURE.md's table says: every
// include line of every source file is checked against it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Room {
    std::string name;
    std::vector<std::string> folders;  // "pc/", "host/", ...
    std::set<std::string> includes;    // the rooms below it that it may include, "SDL" among them
};

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    const size_t b = s.find_last_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<std::string> split(const std::string& s, char by) {
    std::vector<std::string> out;
    std::string piece;
    std::istringstream in(s);
    while (std::getline(in, piece, by)) out.push_back(trim(piece));
    return out;
}

// The table under "## Rooms" in the architecture document: | Room | Folders | Includes |.
std::vector<Room> rooms_of(std::istream& doc, std::string& error) {
    std::vector<Room> rooms;
    bool in_section = false, in_table = false;
    for (std::string line; std::getline(doc, line);) {
        if (line.rfind("## ", 0) == 0) {
            if (in_table) break;
            in_section = line.rfind("## Rooms", 0) == 0;
            continue;
        }
        if (!in_section) continue;
        if (line.rfind("|", 0) != 0) {
            if (in_table) break;
            continue;
        }
        std::vector<std::string> cells = split(line.substr(1, line.rfind('|') - 1), '|');
        if (cells.size() != 3) {
            error = "a row of the rooms table without three cells: " + line;
            return {};
        }
        if (!in_table) {  // the heading, then the rule
            in_table = true;
            continue;
        }
        if (cells[0].rfind("---", 0) == 0) continue;
        Room r;
        r.name = cells[0];
        std::string folders = cells[1];
        folders.erase(std::remove(folders.begin(), folders.end(), '`'), folders.end());
        for (const std::string& f : split(folders, ' '))
            if (!f.empty()) r.folders.push_back(f);
        if (cells[2] != "(nothing)")
            for (const std::string& name : split(cells[2], ',')) r.includes.insert(name);
        rooms.push_back(r);
    }
    if (rooms.empty()) error = "no rooms table under \"## Rooms\"";
    return rooms;
}

// The room of a path from the tree's top: the one whose folder is the longest start of it.
const Room* room_of(const std::vector<Room>& rooms, const std::string& path) {
    const Room* found = nullptr;
    size_t longest = 0;
    for (const Room& r : rooms)
        for (const std::string& f : r.folders)
            if (path.rfind(f, 0) == 0 && f.size() > longest) found = &r, longest = f.size();
    return found;
}

// What breaks the table in one file's text: "FILE:LINE: ..." each.
std::vector<std::string> faults_of(const std::vector<Room>& rooms, const std::string& file, const std::string& text,
                                   const std::set<std::string>& tree) {
    std::vector<std::string> faults;
    const Room* own = room_of(rooms, file);
    if (!own) return {file + ": lies in no room of the table"};
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::istringstream lines(text);
    unsigned number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        const std::string where = file + ":" + std::to_string(number) + ": ";
        const std::string path = m[2];
        std::string room;
        if (m[1] == "<") {
            if (path.rfind("SDL", 0) != 0) continue;  // the system's and other libraries' headers
            room = "SDL";
        } else {
            if (path.find('/') == std::string::npos && path.size() > 4 && path.substr(path.size() - 4) == ".inc")
                continue;  // made by the build, beside the file that takes it
            if (!tree.count(path)) {
                faults.push_back(where + "includes " + path + ", which the tree does not hold");
                continue;
            }
            const Room* r = room_of(rooms, path);
            if (!r) {
                faults.push_back(where + "includes " + path + ", which lies in no room");
                continue;
            }
            if (r == own) continue;
            room = r->name;
        }
        if (!own->includes.count(room))
            faults.push_back(where + "includes " + path + ": the " + own->name + " room may not include the " + room +
                             " room");
    }
    return faults;
}

std::vector<Room> table_rooms() {
    std::ifstream doc(std::string(QP_SOURCE_DIR) + "/docs/ARCHITECTURE.md");
    std::string error;
    std::vector<Room> rooms = rooms_of(doc, error);
    EXPECT_EQ(error, "");
    return rooms;
}

// The tree's source files, from its top, without the build's folders and the hidden ones.
std::set<std::string> source_files() {
    const fs::path top = QP_SOURCE_DIR;
    std::set<std::string> files;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        // A link is not part of the tree (the test corpus, a worktree's borrowed node_modules),
        // and one that points at itself must not stop the walk.
        if (it->is_symlink()) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory() && (name[0] == '.' || (it.depth() == 0 && name.rfind("build", 0) == 0))) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (it->is_regular_file() && (ext == ".cpp" || ext == ".h"))
            files.insert(fs::relative(it->path(), top).generic_string());
    }
    return files;
}

std::string text_of(const std::string& file) {
    std::ifstream in(std::string(QP_SOURCE_DIR) + "/" + file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Layering, EachFolderIncludesOnlyTheRoomsBelowIt) {
    const std::vector<Room> rooms = table_rooms();
    ASSERT_GE(rooms.size(), 8u);
    // Each room names only rooms above its row: the table lists the floors from the bottom up.
    std::set<std::string> below;
    for (auto r = rooms.begin(); r != rooms.end(); ++r) {
        for (const std::string& name : r->includes)
            EXPECT_TRUE(name == "SDL" || below.count(name)) << r->name << " names " << name << ", not a room below it";
        below.insert(r->name);
    }
    const std::set<std::string> files = source_files();
    ASSERT_GT(files.size(), 200u);
    std::vector<std::string> faults;
    for (const std::string& f : files)
        for (const std::string& fault : faults_of(rooms, f, text_of(f), files)) faults.push_back(fault);
    std::string all;
    for (const std::string& f : faults) all += f + "\n";
    EXPECT_EQ(all, "");
}

// The check itself, on made-up files: the faults it must name, and what it lets pass.
TEST(Layering, TheCheckNamesTheFileAndLineOfAnIncludeGoingUp) {
    const std::vector<Room> rooms = table_rooms();
    const std::set<std::string> tree = {"host/run.h", "tools/qpmake/export.h", "reader/menu.h", "pc/machine.h",
                                        "base/files.h", "text/reader.h", "play/audio.h", "tests/support/corpus.h"};
    struct Case {
        const char* file;
        const char* text;
        const char* fault;  // "" when it passes
    };
    const Case cases[] = {
        {"host/x.cpp", "#include \"host/run.h\"\n#include \"tools/qpmake/export.h\"\n",
         "host/x.cpp:2: includes tools/qpmake/export.h: the host room may not include the tools room"},
        {"pc/x.cpp", "// a model\n\n#include \"reader/menu.h\"\n",
         "pc/x.cpp:3: includes reader/menu.h: the machine room may not include the program room"},
        {"text/x.h", "  #  include \"play/audio.h\"", "text/x.h:1: includes play/audio.h: the text room may not include the play room"},
        {"reader/x.cpp", "#include <SDL.h>\n", "reader/x.cpp:1: includes SDL.h: the program room may not include the SDL room"},
        {"base/x.cpp", "#include \"base/gone.h\"\n", "base/x.cpp:1: includes base/gone.h, which the tree does not hold"},
        {"tools/qpmake/x.cpp", "#include \"text/reader.h\"\n#include \"play/audio.h\"\n#include \"pc/machine.h\"\n", ""},
        {"host/x.cpp", "#include <SDL.h>\n#include <vector>\n#include \"text/reader.h\"\n", ""},
        {"pc/rom_font.cpp", "#include \"rom_font.inc\"\n", ""},
        {"tests/x.cpp", "#include \"host/run.h\"\n#include \"tests/support/corpus.h\"\n", ""},
        {"elsewhere/x.cpp", "", "elsewhere/x.cpp: lies in no room of the table"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> faults = faults_of(rooms, c.file, c.text, tree);
        if (*c.fault) {
            ASSERT_EQ(faults.size(), 1u) << c.file << ": " << c.text;
            EXPECT_EQ(faults[0], c.fault);
        } else {
            EXPECT_TRUE(faults.empty()) << c.file << ": " << (faults.empty() ? "" : faults[0]);
        }
    }
}

}  // namespace
