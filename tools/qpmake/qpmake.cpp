// qpmake: builds magazine program files from their sources and looks inside them.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive/explode.h"
#include "startup/config.h"
#include "base/files.h"
#include "tools/qpmake/builder.h"
#include "tools/qpmake/implode.h"
#include "tools/qpmake/reader.h"
#include "tools/qpmake/stored_layout.h"
#include "data/locate.h"

namespace {

const char kUsage[] =
    "usage: qpmake COMMAND ...\n"
    "\n"
    "  build SRC -o OUT [--layout ours|stored] [--seed N]\n"
    "                          pack the issue in folder SRC (its issue.txt) into program file OUT;\n"
    "                          --layout stored writes the stored issue's own layout, without the\n"
    "                          data directory, the data among code-like filler at places chosen\n"
    "                          by the seed N (default 1)\n"
    "  info FILE               print the facts of a program file, one 'name: value' a line\n"
    "  list FILE               print one line per menu item: index, kind, archive offset,\n"
    "                          decompressed size, menu title (tab-separated)\n"
    "  extract FILE WHAT -o OUT\n"
    "                          write one decompressed stream; WHAT is one of\n"
    "                            --item N          the stream of menu item N\n"
    "                            --offset HEX      the stream at that archive offset\n"
    "                            --cel NAME        the cel of that name\n"
    "                            --stream NAME     background, title1, title2, module1, module2, intro\n"
    "  unlock FOLDER           open the hidden page: set byte 4 of FOLDER/QP#67.CFG to the unlock value\n"
    "  implode IN OUT          compress a file as one stream (uncoded literals, 4 KB dictionary)\n"
    "  explode IN OUT          decompress one stream\n"
    "  --help                  print this help\n";

int fail(const std::string& message) {
    std::fprintf(stderr, "qpmake: %s\n", message.c_str());
    return 1;
}

bool write_out(const std::string& path, const std::vector<uint8_t>& data, std::string& error) {
    return write_file_replacing(path, data.data(), data.size(), error);
}

// Splits "ARGS -o OUT" into the positional words and OUT.
bool take_output(std::vector<std::string>& args, std::string& out) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-o") {
            out = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            return true;
        }
    }
    return false;
}

std::string hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
    return b;
}

// Removes "NAME VALUE" from the words; false when NAME is there without a value.
bool take_option(std::vector<std::string>& args, const char* name, std::string& value) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != name) continue;
        if (i + 1 == args.size()) return false;
        value = args[i + 1];
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        return true;
    }
    return true;
}

bool parse_unsigned(const std::string& s, int base, uint64_t& v);

int cmd_build(std::vector<std::string> args) {
    std::string out, error, layout_name = "ours", seed_text = "1";
    if (!take_option(args, "--layout", layout_name) || !take_option(args, "--seed", seed_text))
        return fail("--layout and --seed each take a value");
    if (!take_output(args, out) || args.size() != 1) return fail("build takes SRC -o OUT");
    if (layout_name != "ours" && layout_name != "stored") return fail("--layout takes ours or stored");
    uint64_t seed = 0;
    if (!parse_unsigned(seed_text, 10, seed) || seed > 0xFFFFFFFFu) return fail("--seed takes a number from 0 to 4294967295");
    std::vector<uint8_t> program;
    if (!build_issue(args[0], program, error)) return fail(error);
    if (layout_name == "stored") {
        std::vector<uint8_t> stored;
        if (!write_stored_layout(program, static_cast<uint32_t>(seed), stored, error)) return fail(error);
        program.swap(stored);
    }
    if (!write_out(out, program, error)) return fail(error);
    return 0;
}

int cmd_info(const std::vector<std::string>& args) {
    if (args.size() != 1) return fail("info takes FILE");
    ProgramFile f;
    std::string error;
    if (!open_program_file(args[0], f, error)) return fail(error);
    unsigned articles = 0, pictures = 0;
    for (unsigned i = 0; i < layout::kMenuLines; ++i) {
        articles += item_kind(f.data, i) == layout::kKindArticle;
        pictures += item_kind(f.data, i) == layout::kKindPicture;
    }
    std::printf("file_size: %zu\n", f.bytes.size());
    std::printf("layout: %s\n", f.stored_layout ? "stored" : "ours");
    std::printf("header_size: %u\n", f.mz.header_size);
    std::printf("load_image_size: %u\n", f.mz.load_image_size);
    std::printf("archive_start: %llu\n", static_cast<unsigned long long>(f.archive_start));
    std::printf("archive_size: %llu\n", static_cast<unsigned long long>(f.archive_size));
    static const char* const kNames[] = {"menu_background", "cel_bank", "title1", "title2",
                                         "module1", "module2", "intro"};
    for (unsigned i = 0; i < 7; ++i) {
        auto which = static_cast<layout::FixedStream>(layout::kBackground + i);
        std::printf("%s: %s\n", kNames[i], hex(fixed_stream_offset(f.data, which)).c_str());
    }
    std::printf("menu_lines: %u\n", f.data.menu_size / layout::kMenuLineBytes);
    std::printf("items: %u\n", articles + pictures);
    std::printf("articles: %u\n", articles);
    std::printf("pictures: %u\n", pictures);
    std::printf("cels: %u\n", f.data.cel_count);
    // Pieces the reader takes from the sample issue because the file's own were not found.
    std::string lent;
    for (unsigned i = 0; i < kMissingPieceCount; ++i) {
        if (f.missing & (1u << i)) lent += std::string(lent.empty() ? "" : ", ") + missing_piece_name(i);
    }
    std::printf("sample_pieces: %s\n", lent.empty() ? "none" : lent.c_str());
    return 0;
}

int cmd_list(const std::vector<std::string>& args) {
    if (args.size() != 1) return fail("list takes FILE");
    ProgramFile f;
    std::string error;
    if (!open_program_file(args[0], f, error)) return fail(error);
    for (unsigned i = 0; i < layout::kMenuLines; ++i) {
        uint8_t kind = item_kind(f.data, i);
        if (kind == layout::kKindNone) continue;
        std::vector<uint8_t> data;
        uint32_t offset = item_offset(f.data, i);
        if (!extract_stream(f, offset, data, error)) return fail("item " + std::to_string(i) + ": " + error);
        std::printf("%u\t%s\t%s\t%zu\t%s\n", i, kind == layout::kKindArticle ? "article" : "picture",
                    hex(offset).c_str(), data.size(), menu_title(f, i).c_str());
    }
    return 0;
}

bool parse_unsigned(const std::string& s, int base, uint64_t& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtoull(s.c_str(), &end, base);
    return errno == 0 && *end == 0 && s[0] != '-';
}

int cmd_extract(std::vector<std::string> args) {
    std::string out, error;
    if (!take_output(args, out) || args.size() != 3) return fail("extract takes FILE WHAT -o OUT (see --help)");
    ProgramFile f;
    if (!open_program_file(args[0], f, error)) return fail(error);
    const std::string& what = args[1];
    const std::string& value = args[2];
    uint64_t offset = 0;
    if (what == "--item") {
        uint64_t item;
        if (!parse_unsigned(value, 10, item) || item >= layout::kMenuLines)
            return fail("--item takes an index from 0 to 486");
        if (item_kind(f.data, static_cast<unsigned>(item)) == layout::kKindNone)
            return fail("item " + value + " holds no article or picture");
        offset = item_offset(f.data, static_cast<unsigned>(item));
    } else if (what == "--offset") {
        std::string digits = value.rfind("0x", 0) == 0 || value.rfind("0X", 0) == 0 ? value.substr(2) : value;
        if (!parse_unsigned(digits, 16, offset)) return fail("--offset takes a hexadecimal archive offset");
    } else if (what == "--cel") {
        std::string key = value;
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (key.size() > 8) return fail("cel names have at most 8 characters");
        key.resize(8, ' ');
        key += ".CEL";
        bool found = false;
        for (unsigned i = 0; i < f.data.cel_count; ++i) {
            const uint8_t* e = cel_entry(f.data, i);
            if (std::memcmp(e, key.data(), layout::kCelKeySize) == 0) {
                offset = uint64_t{fixed_stream_offset(f.data, layout::kCelBank)} + layout::get32(e + 12);
                found = true;
                break;
            }
        }
        if (!found) return fail("no cel named " + value);
    } else if (what == "--stream") {
        static const char* const kNames[] = {"background", "title1", "title2", "module1", "module2", "intro"};
        static const layout::FixedStream kStreams[] = {layout::kBackground, layout::kTitle1, layout::kTitle2,
                                                       layout::kModule1, layout::kModule2, layout::kIntro};
        bool found = false;
        for (unsigned i = 0; i < 6; ++i) {
            if (value == kNames[i]) {
                offset = fixed_stream_offset(f.data, kStreams[i]);
                found = true;
            }
        }
        if (!found) return fail("--stream takes background, title1, title2, module1, module2 or intro");
    } else {
        return fail("extract takes --item, --offset, --cel or --stream");
    }
    std::vector<uint8_t> data;
    if (!extract_stream(f, offset, data, error)) return fail(error);
    if (!write_out(out, data, error)) return fail(error);
    return 0;
}

int cmd_unlock(const std::vector<std::string>& args) {
    if (args.size() != 1) return fail("unlock takes FOLDER");
    const std::string path = args[0] + "/QP#67.CFG";
    std::vector<uint8_t> config;
    std::string error;
    if (!read_whole_file(path, config, error, 4096))
        return fail(error + " (start the reader once to answer its first-run questions)");
    config.resize(std::max<size_t>(config.size(), 5), 0);
    config[4] = kUnlockValue;
    if (!write_out(path, config, error)) return fail(error);
    return 0;
}

int cmd_implode(const std::vector<std::string>& args) {
    if (args.size() != 2) return fail("implode takes IN OUT");
    std::vector<uint8_t> in;
    std::string error;
    if (!read_whole_file(args[0], in, error)) return fail(error);
    if (!write_out(args[1], implode_buffer(in.data(), in.size()), error)) return fail(error);
    return 0;
}

int cmd_explode(const std::vector<std::string>& args) {
    if (args.size() != 2) return fail("explode takes IN OUT");
    std::vector<uint8_t> in, out;
    std::string error;
    if (!read_whole_file(args[0], in, error)) return fail(error);
    int result = explode_buffer(in.data(), in.size(), out);
    if (result != EXPLODE_OK) {
        return fail(args[0] + ": damaged stream: " + explode_result_text(result));
    }
    if (!write_out(args[1], out, error)) return fail(error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    const std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "build") return cmd_build(args);
    if (command == "info") return cmd_info(args);
    if (command == "list") return cmd_list(args);
    if (command == "extract") return cmd_extract(args);
    if (command == "implode") return cmd_implode(args);
    if (command == "unlock") return cmd_unlock(args);
    if (command == "explode") return cmd_explode(args);
    return fail("unknown command '" + command + "' (see --help)");
}
