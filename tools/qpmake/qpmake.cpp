// qpmake: builds magazine program files from their sources and looks inside them.
//
// Every command is one row of kCommands: its words, its one-line description and its handler;
// --help prints that table. A usage error exits 2, a failure 1, and no command writes a
// partial file over a good one.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <map>
#include <vector>

#include "archive/explode.h"
#include "startup/config.h"
#include "base/files.h"
#include "tools/qpmake/sources.h"
#include "tools/qpmake/export.h"
#include "tools/qpmake/implode.h"
#include "tools/qpmake/memo.h"
#include "text/reader.h"
#include "tools/qpmake/skeleton.h"
#include "tools/qpmake/stored_layout.h"
#include "data/locate.h"
#include "pc/cwi2.h"
#include "data/program_file.h"

namespace {

constexpr const char* kVersion = "qpmake " QP_VERSION;

constexpr int kFailure = 1;
constexpr int kUsageError = 2;

// Prints one line and returns the exit status, so a command can end with `return fail(...)`.
// usage() does the same with status 2, for arguments it cannot take.
int fail(const std::string& message) {
    std::fprintf(stderr, "qpmake: %s\n", printable(message).c_str());  // a path may hold any byte
    return kFailure;
}

int usage(const std::string& message) {
    std::fprintf(stderr, "qpmake: %s (see qpmake --help)\n", printable(message).c_str());
    return kUsageError;
}

// Where a command's output goes: a file written safely, or standard output for "-".
struct Output {
    // When this is set, `file` is never begun, so the write and end steps must branch on it before
    // they touch `file`.
    bool to_stdout = false;
    SafeWrite file;
    // Turns false at the first failed write and stays so; `error` then keeps the message of that
    // first failure.
    bool ok = true;
    std::string error;
};

// The order is begin, any number of blocks through output_sink, then output_end. After a false
// return there is nothing to end.
bool output_begin(Output& o, const std::string& path) {
    o = Output{};
    if (path == "-") {
        o.to_stdout = true;
        return true;
    }
    if (!safe_write_begin(o.file, path)) {
        o.error = o.file.error;
        return false;
    }
    return true;
}

// The decoder calls this for each block, with the Output passed as `param`. It returns nothing, so
// a failed write cannot stop the decoder: the failure is noted, later blocks are dropped and
// output_end reports it.
void output_sink(const uint8_t* block, size_t length, void* param) {
    auto& o = *static_cast<Output*>(param);
    if (!o.ok) return;
    if (o.to_stdout) {
        if (std::fwrite(block, 1, length, stdout) != length) {
            o.ok = false;
            o.error = std::string("standard output: ") + std::strerror(errno);
        }
    } else if (!safe_write_data(o.file, block, length)) {
        o.ok = false;
        o.error = o.file.error;
    }
}

// `keep` tells whether the decoding succeeded. A file is committed when both the decoding and the
// writes went well, and is aborted otherwise. Bytes sent to standard output cannot be taken back,
// so there the result alone tells of the failure.
bool output_end(Output& o, bool keep) {
    if (o.to_stdout) {
        // Small writes may sit in the buffer without an error until now, so a full disk can first
        // show at this flush.
        if (std::fflush(stdout) != 0 && o.ok) {
            o.ok = false;
            o.error = std::string("standard output: ") + std::strerror(errno);
        }
        return o.ok && keep;
    }
    if (!keep || !o.ok) {
        safe_write_abort(o.file);
        return false;
    }
    if (!safe_write_commit(o.file)) {
        o.error = o.file.error;
        return false;
    }
    return true;
}

bool write_out(const std::string& path, const std::vector<uint8_t>& data, std::string& error) {
    return write_file_replacing(path, data.data(), data.size(), error);
}

// Whether `out` is the file `in` (by device and inode, through links), so that writing it would
// put the output over the input it is made from.
bool same_file(const std::string& in, const std::string& out) {
    struct stat a, b;
    // Both paths must exist for a match, so an output that is not there yet passes. The device is
    // compared too, because an inode number is unique within one file system.
    return out != "-" && stat(in.c_str(), &a) == 0 && stat(out.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

int refuse_over_input(const std::string& out, const std::string& in) {
    return fail(out + ": is " + (out == in ? "the input " + in : in + ", the command's input") +
                "; give another name for the output (nothing written)");
}

// Splits "ARGS -o OUT" into the positional words and OUT.
bool take_output(std::vector<std::string>& args, std::string& out) {
    // A trailing -o with nothing after it is not matched and stays among the words, as does a
    // second -o. The callers' count of words then refuses it. `out` is left alone when nothing is
    // found.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == "-o") {
            out = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            return true;
        }
    }
    return false;
}

// Takes "--limit BYTES" out of the arguments: the most a stream may decode to.
bool take_limit(std::vector<std::string>& args, uint64_t& limit) {
    // Without the option the limit is the largest allowed and the result is still true; false is
    // kept for a missing or bad value.
    limit = kMaxStreamOutput;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--limit") continue;
        if (i + 1 >= args.size()) return false;
        char* end = nullptr;
        errno = 0;
        limit = std::strtoull(args[i + 1].c_str(), &end, 10);
        // strtoull takes "-1" and wraps it, reports an overflow in errno alone, and stops quietly
        // at a stray letter; an empty word leaves *end at zero. Each case needs its own test here.
        if (errno || *end || args[i + 1].empty() || args[i + 1][0] == '-' || limit > kMaxStreamOutput) return false;
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        return true;
    }
    return true;
}

std::string hex(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "0x%llX", static_cast<unsigned long long>(v));
    return b;
}

// A command that prints its answer fails when standard output could not take all of it (a full
// disk, a closed pipe): a listing cut short must not look like a whole one.
int finish_stdout() {
    // The flush pushes out what is still buffered, and ferror remembers a write that failed
    // earlier. By then errno may be zero, and EIO takes its place.
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        return fail(std::string("standard output: ") + std::strerror(errno ? errno : EIO));
    return 0;
}

// A line at a time, each with the control characters a source's path may hold shown as '?'.
void print_diagnostics(const Diagnostics& d) {
    const std::string text = format_diagnostics(d);
    for (size_t at = 0; at < text.size();) {
        // find gives npos on a last line without a newline; min turns that into the end of the
        // text, and no newline is added to it.
        const size_t end = std::min(text.find('\n', at), text.size());
        std::fputs((printable(text.substr(at, end - at)) + (end < text.size() ? "\n" : "")).c_str(), stderr);
        at = end + 1;
    }
}

// The line a good check or build ends with, on standard output.
void print_summary(const std::string& what, const IssueSummary& summary, const Diagnostics& d) {
    std::string warnings;
    if (d.warnings) warnings = ", " + std::to_string(d.warnings) + (d.warnings == 1 ? " warning" : " warnings");
    std::printf("%s: %s%s\n", printable(what).c_str(), summary_text(summary).c_str(), warnings.c_str());
}

std::string problem_count(const Diagnostics& d) {
    return std::to_string(d.errors) + (d.errors == 1 ? " problem" : " problems");
}

// Takes "NAME VALUE" out of the arguments; false when NAME is there without a value.
bool take_option(std::vector<std::string>& args, const char* name, std::string& value) {
    // When the option is absent `value` keeps the default the caller put in it, and the result is
    // true. Name and value are erased together, so what remains is the positional words.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != name) continue;
        if (i + 1 == args.size()) return false;
        value = args[i + 1];
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        return true;
    }
    return true;
}

// The options come out first, so one word, SRC, must be left after -o. The issue is built wholly
// in memory, then the output is compared with the sources, and the write comes last. A failure in
// any earlier step leaves OUT as it was.
int cmd_build(std::vector<std::string> args) {
    std::string out, error, layout_name = "ours", seed_text = "1";
    if (!take_option(args, "--layout", layout_name) || !take_option(args, "--seed", seed_text))
        return usage("--layout and --seed each take a value");
    if (!take_output(args, out) || args.size() != 1) return usage("build takes SRC -o OUT");
    if (out == "-") return usage("build writes a program file, not to standard output");
    if (layout_name != "ours" && layout_name != "stored") return usage("--layout takes ours or stored");
    char* end = nullptr;
    errno = 0;
    const unsigned long long seed = std::strtoull(seed_text.c_str(), &end, 10);
    // The seed is passed on as 32 bits, so a larger number is refused here instead of being cut.
    if (errno || *end || seed_text.empty() || seed_text[0] == '-' || seed > 0xFFFFFFFFull)
        return usage("--seed takes a number from 0 to 4294967295");
    std::vector<uint8_t> program;
    Diagnostics d;
    IssueSummary summary;
    std::vector<SourceFile> sources;
    const bool built = build_issue(args[0], program, d, &summary, &sources);
    print_diagnostics(d);
    // A build can fail without a counted problem; then there is no number to report and the status
    // alone says so.
    if (!built) return d.errors ? fail(args[0] + ": " + problem_count(d) + "; nothing written") : kFailure;
    // The list of sources is known once the build has read them. This test has to stand before the
    // write, which would otherwise replace one of the files the issue is made from.
    for (const auto& source : sources)
        if (same_file(source.path, out)) return refuse_over_input(out, source.path);
    if (layout_name == "stored") {
        std::vector<uint8_t> stored;
        // The other layout is made from the finished program into a second buffer, then swapped
        // in, so the write below serves both layouts.
        if (!write_stored_layout(program, static_cast<uint32_t>(seed), stored, error)) return fail(error);
        program.swap(stored);
    }
    if (!write_out(out, program, error)) return fail(error);
    // Set again here because the stored layout may have changed the size; the summary gives the
    // number of bytes written.
    summary.size = program.size();
    print_summary(out, summary, d);
    return finish_stdout();
}

int cmd_check(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage("check takes SRC");
    Diagnostics d;
    IssueSummary summary;
    const bool ok = check_issue(args[0], d, &summary);
    print_diagnostics(d);
    if (!ok) return d.errors ? fail(args[0] + ": " + problem_count(d)) : kFailure;
    print_summary(args[0], summary, d);
    return finish_stdout();
}

// Ranges of item indices, "27-38, 40".
std::string ranges(const std::vector<unsigned>& v) {
    // The numbers must be ascending. j moves to the end of a run of consecutive ones, and a run of
    // one is printed without a dash: 5, 7, 8 gives "5, 7-8".
    std::string out;
    for (size_t i = 0; i < v.size();) {
        size_t j = i;
        while (j + 1 < v.size() && v[j + 1] == v[j] + 1) ++j;
        out += (out.empty() ? "" : ", ") + std::to_string(v[i]) + (j > i ? "-" + std::to_string(v[j]) : "");
        i = j + 1;
    }
    return out;
}

// Reads the sources without building them, so an issue with problems can still be mapped. The
// problems are printed after the map and do not change the exit status, unless there was no
// manifest to read.
int cmd_map(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage("map takes SRC");
    IssueSources s;
    SourcePlaces places;
    std::vector<TextUse> uses;
    Diagnostics d;
    read_issue(args[0], s, places, uses, d);
    if (places.manifest.empty()) {
        print_diagnostics(d);
        return fail(args[0] + ": " + problem_count(d));
    }
    std::map<unsigned, const IssueSources::Item*> items;
    // The map points into s.items, which must not change while the map is in use. If two items
    // share an index, the later one is kept.
    for (const auto& item : s.items) items[item.index] = &item;
    const unsigned pages = padded_menu_lines(s) / 40;
    // Gives the readable text of a menu line, trimmed of spaces at both ends, or nothing when the
    // menu is too short to hold that line.
    auto title = [&](unsigned index) {
        std::string text;
        if ((index + 1) * layout::kMenuLineBytes > s.menu.size()) return text;
        const uint8_t* line = s.menu.data() + index * layout::kMenuLineBytes;
        for (unsigned i = 0; i < layout::kMenuGlyphs; ++i) {
            if (line[i] == 0xAB || line[i] == 0xAC || line[i] == 0xAD) continue;
            if (line[i] == 0xFD) {
                while (i + 1 < layout::kMenuGlyphs && line[i + 1] != '.') ++i;
                // The inner loop stops just before the '.', so this step and the loop's own ++i
                // pass the '.' and the three bytes after it. With the '.' at 16, i goes from 15 to
                // 19 and the next byte read is 20. Without a '.' the line is used up.
                i += 4;
                continue;
            }
            text += cwi2_to_utf8(line[i]);
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        while (!text.empty() && text.front() == ' ') text.erase(0, 1);
        return text;
    };
    // Page by page, column by column: the items there and the lines still free for one.
    for (unsigned page = 0; page < pages; ++page) {
        for (unsigned column = 0; column < 2; ++column) {
            // A page has 40 lines in two columns of 20: for the third page's right column this is
            // 40 x 2 + 20 = 100.
            const unsigned first = 40 * page + 20 * column;
            std::printf("page %u%s, %s column (items %u-%u):", page + 1, page + 1 == pages ? " (hidden)" : "",
                        column ? "right" : "left", first, first + 19);
            if (first == 0) {
                std::printf(" the cover side, no items\n");
                continue;
            }
            std::vector<unsigned> free;
            std::string used;
            // Rows 4 to 18 of a column are looked at, 15 in all; in the column starting at 20
            // these are items 24 to 38.
            for (unsigned row = 4; row < 19; ++row) {
                const unsigned i = first + row;
                // The last page can reach past the end of the item table, and no index from there
                // on may be offered as free.
                if (i >= layout::kMenuLines) break;
                auto it = items.find(i);
                if (it == items.end()) {
                    // A title with no item is shown, as check reports it; a heading is no title.
                    const std::string text = title(i);
                    // Null when the menu stops before this line, which the scan below tests before
                    // it reads a byte.
                    const uint8_t* line = (i + 1) * layout::kMenuLineBytes <= s.menu.size() ? s.menu.data() + i * layout::kMenuLineBytes : nullptr;
                    bool heading = false;
                    // The first byte that is not a space decides: 0xAB makes the line a heading.
                    for (unsigned k = 0; line && k < layout::kMenuGlyphs; ++k)
                        if (line[k] != ' ') {
                            heading = line[k] == 0xAB;
                            break;
                        }
                    if (!text.empty() && !heading) used += "\n  " + std::to_string(i) + " no item  " + text;
                    else free.push_back(i);
                    continue;
                }
                used += "\n  " + std::to_string(i) + " " + (it->second->kind == layout::kKindPicture ? "picture" : "article") +
                        "  " + title(i);
            }
            std::printf(" %s%s\n", free.empty() ? "none free" : ("free " + ranges(free)).c_str(), used.c_str());
        }
    }
    print_diagnostics(d);
    return finish_stdout();
}

// The whole of `s` must be one number in `base`. `v` may be written even when the result is false,
// so use it after a true one.
bool parse_unsigned(const std::string& s, int base, uint64_t& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtoull(s.c_str(), &end, base);
    return errno == 0 && *end == 0 && s[0] != '-';
}

// The reader installed or built beside this program.
std::string reader_beside_me() {
    char self[4096];
    // readlink adds no NUL, so one byte of the buffer is held back for it.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "qp67";
    self[n] = 0;
    std::string path = self;
    // Keeps the path up to and including its last slash: /usr/bin/qpmake gives /usr/bin/qp67.
    return path.substr(0, path.find_last_of('/') + 1) + "qp67";
}

// argv[0] is the path of the program to run. Gives its exit status, 127 when the folder or the
// program could not be entered or started, and -1 when the fork failed or the child did not exit
// by itself.
int run_and_wait(const std::vector<std::string>& argv, const std::string& cwd) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::vector<char*> args;
        // execv wants an array of plain pointers with a null at its end. They point into `argv`,
        // which stays alive in the child until the new program takes over.
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);  // the reader's console lines are not the preview's
        // _exit leaves the child without running this program's exit handlers or writing out its
        // copy of the buffers.
        if (chdir(cwd.c_str()) != 0) _exit(127);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait, as Ctrl+C does while the watch command draws a preview. The
    // wait is tried again so that `status` is filled in before it is read.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The pages of an item or of a contents page as the reader draws them: the issue is built into
// a folder of its own and opened there by the headless reader, which writes its own screen.
int cmd_preview(std::vector<std::string> args) {
    // The steps depend on one another: build, write the program and its settings into a temporary
    // folder, open the program again to see what the item is, write a script for the reader, run
    // it there, and copy the pages out. DIR is not touched before the reader has run.
    std::string out_dir;
    if (!take_output(args, out_dir) || args.size() != 2)
        return usage("preview takes SRC ITEM -o DIR (ITEM: an item's index, or pageN for contents page N)");
    const std::string& what = args[1];
    uint64_t number = 0;
    // "page3" is contents page 3, and a plain "27" is item 27. Pages count from 1, items from 0.
    const bool contents = what.rfind("page", 0) == 0;
    if (!parse_unsigned(contents ? what.substr(4) : what, 10, number) || number >= layout::kMenuLines ||
        (contents && (number == 0 || number > 12)))
        return usage("preview takes an item from 0 to 486, or page1 to page12");
    std::vector<uint8_t> program;
    Diagnostics d;
    const bool built = build_issue(args[0], program, d);
    print_diagnostics(d);
    if (!built) return d.errors ? fail(args[0] + ": " + problem_count(d) + "; nothing shown") : kFailure;
    // mkdtemp replaces the X characters in place, so this has to be an array that can be written,
    // not a pointer to a literal.
    char folder_template[] = "/tmp/qpmake-preview-XXXXXX";
    if (!mkdtemp(folder_template)) return fail(std::string("a folder for the preview: ") + std::strerror(errno));
    const std::string work = folder_template;
    // Removes the temporary files and the folder on each return after this point, the failures
    // included. The names must match what is written below and what the script asks for; 99 is
    // also the most pages taken. rmdir removes an empty folder, so a file under any other name
    // would keep the folder in place.
    struct Cleanup {
        std::string work;
        ~Cleanup() {
            for (const char* name : {"QP#67.EXE", "QP#67.CFG", "script.txt"}) unlink((work + "/" + name).c_str());
            for (unsigned i = 1; i <= 99; ++i) unlink((work + "/" + std::to_string(i) + ".png").c_str());
            rmdir(work.c_str());
        }
    } cleanup{work};
    std::string error;
    if (!write_out(work + "/QP#67.EXE", program, error)) return fail(error);
    // The built program is read back for the kind and the archive offset of each item, which the
    // steps below choose by.
    ProgramFile f;
    if (!open_program_file(work + "/QP#67.EXE", f, error)) return fail(error);
    // No music (no module files to write), VESA, and the hidden page unlocked only when what is
    // shown lies on it, so that the page counter reads as a reader sees it.
    const unsigned hidden = f.data.menu_size / layout::kMenuLineBytes / 40 - 1;
    const unsigned page = contents ? static_cast<unsigned>(number) - 1 : static_cast<unsigned>(number) / 40;
    // The last value is byte 4, the one cmd_unlock sets.
    const std::vector<uint8_t> config = {1, 0, 0x02, 0x4F, page == hidden ? kUnlockValue : uint8_t{0}};
    if (!write_out(work + "/QP#67.CFG", config, error)) return fail(error);
    // What to open, and how many pages to take.
    unsigned item = static_cast<unsigned>(number), pages = 1;
    std::vector<std::string> names;
    if (contents) {
        // One past the last valid index, so it stands for "none found" after the search.
        item = layout::kMenuLines;
        for (unsigned i = 40 * (static_cast<unsigned>(number) - 1); i < 40 * number && i < layout::kMenuLines; ++i)
            if (item_kind(f.data, i) != layout::kKindNone) {
                item = i;
                break;
            }
        if (item == layout::kMenuLines) return fail("contents page " + std::to_string(number) + " holds no item to open it by");
        names.push_back("page" + std::to_string(number) + ".png");
    } else if (item_kind(f.data, item) == layout::kKindArticle) {
        std::vector<uint8_t> text;
        if (!extract_stream(f, item_offset(f.data, item), text, error)) return fail("item " + what + ": " + error);
        const auto end = std::find(text.begin(), text.end(), 0);
        // The text ends at its first zero byte, and a page takes 20 lines: 45 carriage returns
        // give 45 / 20 + 1 = 3 pages. The text has to be decompressed just for this count.
        pages = static_cast<unsigned>(std::count(text.begin(), end, 0x0D)) / 20 + 1;
        // The page number has two digits, item27-03.png, so that the files sort in page order.
        for (unsigned k = 1; k <= pages && k <= 99; ++k) names.push_back("item" + what + "-" + (k < 10 ? "0" : "") + std::to_string(k) + ".png");
    } else if (item_kind(f.data, item) == layout::kKindPicture) {
        names.push_back("item" + what + ".png");
    } else {
        return fail("item " + what + " holds no article or picture");
    }
    std::string script = "wait 120\n";
    if (contents) script += "key Esc\nwait 120\n";  // back from the item to its contents page
    // The screens are numbered from 1 in the order of `names`, and the copying below relies on
    // that pairing. The first page is on the screen already, so Right is pressed before the second
    // and later ones.
    for (size_t k = 0; k < names.size(); ++k) {
        if (k) script += "key Right\nwait 20\n";
        script += "shot " + std::to_string(k + 1) + ".png\n";  // in the reader's current folder
    }
    script += "key Esc\nwait 120\nkey Esc\nwait 20\n";
    const std::vector<uint8_t> script_bytes(script.begin(), script.end());
    if (!write_out(work + "/script.txt", script_bytes, error)) return fail(error);
    const int code = run_and_wait({reader_beside_me(), "--headless", "--mute", "--no-mouse", "--dir", work, "--save-dir", work,
                                   "--script", work + "/script.txt", "--open", std::to_string(item)},
                                  work);
    // Statuses 0 and 3 both go on to the pages; one that was not drawn is caught when it is read
    // below.
    if (code != 0 && code != 3) return fail("the reader (" + reader_beside_me() + ") ended with " + std::to_string(code));
    // A folder that is already there is used as it is. Making it this late means a preview that
    // failed earlier leaves no new folder behind.
    if (mkdir(out_dir.c_str(), 0755) != 0 && errno != EEXIST) return fail(out_dir + ": " + std::strerror(errno));
    for (size_t k = 0; k < names.size(); ++k) {
        std::vector<uint8_t> png;
        if (!read_whole_file(work + "/" + std::to_string(k + 1) + ".png", png, error)) return fail("the reader drew no page: " + error);
        if (!write_out(out_dir + "/" + names[k], png, error)) return fail(error);
        std::printf("%s/%s\n", printable(out_dir).c_str(), names[k].c_str());
    }
    return finish_stdout();
}

// A file or folder by its device and inode.
struct FileId {
    dev_t device;
    ino_t inode;
};

// What the files of a source folder are now: each file's name, size, time and inode, folder by
// folder (hidden names left out: the temporary files of a save among them), at most 10,000.
// What the watch itself writes (its build, a preview's folder) is left out as well, so that
// an output inside the source folder does not count as a change of the sources.
std::string folder_state(const std::string& dir, const std::vector<FileId>& own, unsigned depth = 0) {
    // The text is just compared with the one from the round before, so anything that should count
    // as a change has to be part of it.
    std::string state;
    DIR* d = opendir(dir.c_str());
    // A folder that cannot be opened adds nothing, the same as an empty one.
    if (!d) return state;
    std::vector<std::string> names;
    while (const dirent* e = readdir(d))
        if (e->d_name[0] != '.' && names.size() < 10000) names.push_back(e->d_name);
    closedir(d);
    // readdir promises no order. Sorted names give the same text for the same files, without which
    // the watch could see changes that are not there.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const std::string path = dir + "/" + name;
        struct stat st;
        // A file may vanish between the listing and this call; it is left out, which itself
        // changes the text.
        if (stat(path.c_str(), &st) != 0) continue;
        if (std::any_of(own.begin(), own.end(), [&](const FileId& f) { return f.device == st.st_dev && f.inode == st.st_ino; }))
            continue;
        if (S_ISDIR(st.st_mode)) {
            // Going no deeper than eight folders below the source also ends a loop of links, since
            // stat follows them.
            if (depth < 8) state += folder_state(path, own, depth + 1);
            continue;
        }
        char line[96];
        // Size alone would miss an edit of the same length. The time goes down to nanoseconds, and
        // the inode shows a file replaced by another under the same name.
        std::snprintf(line, sizeof line, " %lld %lld.%09ld %llu\n", static_cast<long long>(st.st_size),
                      static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec, static_cast<unsigned long long>(st.st_ino));
        state += path + line;
    }
    return state;
}

// A signal handler may portably write just this kind of variable, and volatile makes the loop read
// it afresh. The handler does no more than set it, and the loop ends at its next test.
volatile sig_atomic_t stop_watching = 0;
void on_stop(int) { stop_watching = 1; }

// Checks the issue whenever one of its sources changes and keeps the last good build in OUT,
// where a reader started with --open finds it; with --preview it draws an item's pages again.
int cmd_watch(std::vector<std::string> args) {
    // Each round takes the state of the folder and builds when it differs from the last one seen.
    // A failed build, an output that is one of the sources or a failed write is reported and the
    // loop goes on, so OUT keeps what it last held.
    std::string out, seconds_text, preview_item, preview_dir;
    if (!take_option(args, "--for", seconds_text)) return usage("--for takes a number of seconds");
    // --preview has two values, which take_option cannot take, so all three words are found and
    // erased here.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--preview") continue;
        if (i + 2 >= args.size()) return usage("--preview takes ITEM DIR");
        preview_item = args[i + 1];
        preview_dir = args[i + 2];
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 3);
        break;
    }
    if (!take_output(args, out) || args.size() != 1 || out == "-")
        return usage("watch takes SRC -o OUT [--preview ITEM DIR] [--for SECONDS]");
    uint64_t seconds = 0;
    if (!seconds_text.empty() && !parse_unsigned(seconds_text, 10, seconds)) return usage("--for takes a number of seconds");
    const std::string& src = args[0];
    // Cleared flags leave out SA_RESTART, so a signal also cuts the pause short and the loop ends
    // without waiting it out.
    struct sigaction stop{};
    stop.sa_handler = on_stop;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    // The memo is on for the length of the loop and is switched off after it.
    memo_enable(true);
    std::fprintf(stderr, "qpmake: watching %s; the last good build goes to %s (Ctrl+C ends)\n", printable(src).c_str(),
                 printable(out).c_str());
    // Zero stands for no end, so --for 0 watches until a signal, as leaving the option out does.
    const time_t end = seconds ? time(nullptr) + static_cast<time_t>(seconds) : 0;
    // Starts empty, so a folder with a file in it is built in the first round. An empty or missing
    // folder gives the same empty text and waits until something appears.
    std::string seen;
    // Tells whether this run has written OUT. A failed build then says that the last good one is
    // kept, or that nothing was written.
    bool written = false;
    while (!stop_watching && (!end || time(nullptr) < end)) {
        // Gathered again each round, because OUT may not exist at first and may have another inode
        // after it is replaced.
        std::vector<FileId> own;
        for (const std::string* path : {&out, &preview_dir}) {
            struct stat st;
            if (!path->empty() && stat(path->c_str(), &st) == 0) own.push_back({st.st_dev, st.st_ino});
        }
        const std::string now = folder_state(src, own);
        if (now == seen) {
            // A tenth of a second, in microseconds.
            usleep(100000);
            continue;
        }
        // Noted before the build, from a state taken before it, so a file saved while the build
        // runs still differs in the next round.
        seen = now;
        std::vector<uint8_t> program;
        Diagnostics d;
        IssueSummary summary;
        std::vector<SourceFile> sources;
        const bool built = build_issue(src, program, d, &summary, &sources);
        print_diagnostics(d);
        bool over_input = false;
        // The same test as in cmd_build, but here it must not end the command: the next change may
        // put it right.
        for (const auto& source : sources) over_input = over_input || same_file(source.path, out);
        std::string error;
        if (!built) {
            std::fprintf(stderr, "qpmake: %s: %s; %s\n", printable(src).c_str(), problem_count(d).c_str(),
                         written ? printable(out + " keeps the last good build").c_str() : "nothing written");
        } else if (over_input) {
            std::fprintf(stderr, "qpmake: %s: is one of the issue's sources; nothing written\n", printable(out).c_str());
        } else if (!write_out(out, program, error)) {
            std::fprintf(stderr, "qpmake: %s\n", printable(error).c_str());
        } else {
            written = true;
            print_summary(out, summary, d);
            // Sent out at once, since standard output to a file or a pipe would otherwise hold the
            // line back while the watch goes on.
            std::fflush(stdout);
            // cmd_preview builds the issue once more by itself. Its status is not used: a preview
            // that fails prints its reason and the watch continues.
            if (!preview_item.empty()) cmd_preview({src, preview_item, "-o", preview_dir});
        }
        std::fflush(stderr);
    }
    memo_enable(false);
    return finish_stdout();
}

int cmd_new(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage("new takes DIR");
    std::string error;
    if (!write_skeleton(args[0], error)) return fail(error);
    const std::string shown = printable(args[0]);
    std::printf("%s: a new issue; build it with: qpmake build %s -o QP#67.EXE\n", shown.c_str(), shown.c_str());
    return 0;
}

int cmd_info(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage("info takes FILE");
    // Opened through the same call as the other commands that read a program file, so what is
    // printed is what that call found, including pieces it marked as missing.
    ProgramFile f;
    std::string error;
    if (!open_program_file(args[0], f, error)) return fail(error);
    unsigned articles = 0, pictures = 0;
    for (unsigned i = 0; i < layout::kMenuLines; ++i) {
        // Each comparison adds 0 or 1, so one pass counts both kinds.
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
    // The names must stand in the order of the FixedStream values from kBackground on, since
    // stream kBackground + i is printed under name i.
    for (unsigned i = 0; i < 7; ++i) {
        auto which = static_cast<layout::FixedStream>(layout::kBackground + i);
        std::printf("%s: %s\n", kNames[i], hex(fixed_stream_offset(f.data, which)).c_str());
    }
    std::printf("menu_lines: %u\n", f.data.menu_size / layout::kMenuLineBytes);
    std::printf("items: %u\n", articles + pictures);
    std::printf("articles: %u\n", articles);
    std::printf("pictures: %u\n", pictures);
    std::printf("cels: %u\n", f.data.cel_count);
    std::printf("cel_directory: %s\n", f.missing & kCelDirectoryDamaged ? "damaged, cels lost" : "whole");
    std::printf("appended_bytes: %llu\n", static_cast<unsigned long long>(f.archive.appended));
    // Notes go to standard error, so standard output stays one 'name: value' a line for a program
    // to read.
    for (const std::string& note : program_file_notes(f.archive, f.missing))
        std::fprintf(stderr, "qpmake: %s\n", note.c_str());
    // Pieces the reader takes from the sample issue because the file's own were not found.
    std::string lent;
    for (unsigned i = 0; i < kMissingPieceCount; ++i) {
        // Bit i of `missing` belongs to the piece that missing_piece_name(i) names.
        if (f.missing & (1u << i)) lent += std::string(lent.empty() ? "" : ", ") + missing_piece_name(i);
    }
    std::printf("sample_pieces: %s\n", lent.empty() ? "none" : lent.c_str());
    return finish_stdout();
}

// Takes the decoded bytes and drops them. The list needs their number alone, and the only way it
// gets that is by decoding the stream to its end.
void count_sink(const uint8_t*, size_t, void*) {}

int cmd_list(std::vector<std::string> args) {
    uint64_t limit;
    if (!take_limit(args, limit)) return usage("--limit takes a number of bytes up to " + std::to_string(kMaxStreamOutput));
    if (args.size() != 1) return usage("list takes FILE");
    ProgramFile f;
    std::string error;
    if (!open_program_file(args[0], f, error)) return fail(error);
    // Every item is listed, as the reader shows every title; a damaged one is marked in its
    // size column, named on standard error, and makes the exit status 1 at the end.
    unsigned damaged = 0;
    for (unsigned i = 0; i < layout::kMenuLines; ++i) {
        uint8_t kind = item_kind(f.data, i);
        if (kind == layout::kKindNone) continue;
        uint64_t size = 0;
        uint32_t offset = item_offset(f.data, i);
        std::string size_text;
        // A stream that decodes to more than `limit` comes out as damaged as well. The error is
        // printed at once, before the next item can replace it.
        if (extract_to_sink(f, offset, count_sink, nullptr, error, limit, &size)) {
            size_text = std::to_string(size);
        } else {
            size_text = "damaged";
            std::fprintf(stderr, "qpmake: item %u: %s\n", i, error.c_str());
            ++damaged;
        }
        std::printf("%u\t%s\t%s\t%s\t%s\n", i, kind == layout::kKindArticle ? "article" : "picture",
                    hex(offset).c_str(), size_text.c_str(), menu_title(f, i).c_str());
    }
    // Checked before the count of damaged items, so a listing that was cut short is what gets
    // reported when both happened.
    if (const int code = finish_stdout()) return code;
    if (damaged) return fail(args[0] + ": " + std::to_string(damaged) + (damaged == 1 ? " item is" : " items are") + " damaged");
    return 0;
}


// Turns WHAT into an archive offset, each form in its own way, and then decodes the stream at that
// offset through a single path.
int cmd_extract(std::vector<std::string> args) {
    std::string out, error;
    uint64_t limit;
    if (!take_limit(args, limit)) return usage("--limit takes a number of bytes up to " + std::to_string(kMaxStreamOutput));
    if (!take_output(args, out) || args.size() != 3) return usage("extract takes FILE WHAT -o OUT");
    const std::string& what = args[1];
    const std::string& value = args[2];
    if (what != "--item" && what != "--offset" && what != "--cel" && what != "--stream")
        return usage("extract takes --item, --offset, --cel or --stream");
    // Compared before the file is opened, and long before the output is begun.
    if (same_file(args[0], out)) return refuse_over_input(out, args[0]);
    ProgramFile f;
    if (!open_program_file(args[0], f, error)) return fail(error);
    uint64_t offset = 0;
    if (what == "--item") {
        uint64_t item;
        if (!parse_unsigned(value, 10, item) || item >= layout::kMenuLines)
            return fail("--item takes an index from 0 to 486");
        if (item_kind(f.data, static_cast<unsigned>(item)) == layout::kKindNone)
            return fail("item " + value + " holds no article or picture");
        offset = item_offset(f.data, static_cast<unsigned>(item));
    } else if (what == "--offset") {
        // "0x1A2" and "1A2" both mean offset 418.
        std::string digits = value.rfind("0x", 0) == 0 || value.rfind("0X", 0) == 0 ? value.substr(2) : value;
        if (!parse_unsigned(digits, 16, offset)) return fail("--offset takes a hexadecimal archive offset");
    } else if (what == "--cel") {
        std::string key = value;
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Refused here because the resize below would cut a longer name and could then find
        // another cel.
        if (key.size() > 8) return fail("cel names have at most 8 characters");
        // The directory's names are in capitals and padded with spaces: "logo" becomes "LOGO",
        // four spaces and ".CEL", 12 bytes in all. The number after them is the cel's place.
        key.resize(8, ' ');
        key += ".CEL";
        bool found = false;
        for (unsigned i = 0; i < f.data.cel_count; ++i) {
            const uint8_t* e = cel_entry(f.data, i);
            if (std::memcmp(e, key.data(), layout::kCelKeySize) == 0) {
                // The directory counts from the start of the cel bank, so the bank's own offset is
                // added. The sum is made in 64 bits and cannot wrap.
                offset = uint64_t{fixed_stream_offset(f.data, layout::kCelBank)} + layout::get32(e + 12);
                found = true;
                break;
            }
        }
        if (!found) return fail("no cel named " + value);
    } else {
        static const char* const kNames[] = {"background", "title1", "title2", "module1", "module2", "intro"};
        // Runs in parallel with kNames; a name added to one needs its stream at the same place in
        // the other, and the loop's count raised.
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
    }
    // Begun after WHAT has been resolved, so a wrong name or index touches no output.
    Output o;
    if (!output_begin(o, out)) return fail(o.error);
    const bool decoded = extract_to_sink(f, offset, output_sink, &o, error, limit);
    // The decoder's result decides whether the file is kept. If the decoding went well, the
    // failure was in the writing and o.error holds it; otherwise the decoder's own message is the
    // one to show.
    if (!output_end(o, decoded)) return fail(decoded ? o.error : error);
    return 0;
}

int cmd_unlock(const std::vector<std::string>& args) {
    if (args.size() != 1) return usage("unlock takes FOLDER");
    const std::string path = args[0] + "/QP#67.CFG";
    std::vector<uint8_t> config;
    std::string error;
    if (!read_whole_file(path, config, error, 4096))
        return fail(error + " (start the reader once to answer its first-run questions)");
    // A file shorter than 5 bytes is filled up with zeros and a longer one keeps its length, so
    // nothing but byte 4 changes in what was there.
    config.resize(std::max<size_t>(config.size(), 5), 0);
    config[4] = kUnlockValue;
    if (!write_out(path, config, error)) return fail(error);
    return 0;
}

int cmd_export(const std::vector<std::string>& args) {
    ExportOptions options;
    std::vector<std::string> words;
    for (const auto& a : args) {
        if (a == "--force") options.force = true;
        else if (a == "--wav") options.wav = true;
        else if (a.rfind("--", 0) == 0) return usage("export: unknown option " + a);
        else words.push_back(a);
    }
    if (words.size() != 2) return usage("export takes FILE DIR [--force] [--wav]");
    std::string error;
    if (!export_issue(words[0], words[1], options, error)) return fail(error);
    return 0;
}

int cmd_implode(const std::vector<std::string>& args) {
    if (args.size() != 2) return usage("implode takes IN OUT");
    if (args[1] == "-") return usage("implode writes to a file, not to standard output");
    // The input is read whole before the output is written, but the write would still replace the
    // file the stream was made from.
    if (same_file(args[0], args[1])) return refuse_over_input(args[1], args[0]);
    std::vector<uint8_t> in;
    std::string error;
    if (!read_whole_file(args[0], in, error)) return fail(error);
    if (!write_out(args[1], implode_buffer(in.data(), in.size()), error)) return fail(error);
    return 0;
}

int cmd_explode(std::vector<std::string> args) {
    uint64_t limit;
    if (!take_limit(args, limit)) return usage("--limit takes a number of bytes up to " + std::to_string(kMaxStreamOutput));
    if (args.size() != 2) return usage("explode takes IN OUT");
    // An output of "-" never counts as the input, so a stream can go to standard output.
    if (same_file(args[0], args[1])) return refuse_over_input(args[1], args[0]);
    std::vector<uint8_t> in;
    std::string error;
    if (!read_whole_file(args[0], in, error)) return fail(error);
    Output o;
    if (!output_begin(o, args[1])) return fail(o.error);
    const bool decoded = explode_to_sink(in.data(), in.size(), output_sink, &o, error, limit);
    // The decoder's message does not come with the file's name here, so it is put in front; a
    // write error is shown as output_sink or output_end left it.
    if (!output_end(o, decoded)) return fail(decoded ? o.error : args[0] + ": " + error);
    return 0;
}

// Declared ahead because the table below points to it, while its text is made from the table.
int cmd_help(const std::vector<std::string>&);
int cmd_version(const std::vector<std::string>&) {
    std::printf("%s\n", kVersion);
    return 0;
}

// `run` gets the words after the command's name and gives the exit status.
struct Command {
    const char* name;
    const char* words;  // what follows the name
    const char* what;   // one line, or several separated by '\n'
    int (*run)(const std::vector<std::string>&);
};

// cmd_build and the others here take their arguments by value, to remove options from them, and so
// do not fit the function pointer in Command. These wrappers have the type it wants and make the
// copy.
int run_build(const std::vector<std::string>& a) { return cmd_build(a); }
int run_extract(const std::vector<std::string>& a) { return cmd_extract(a); }
int run_list(const std::vector<std::string>& a) { return cmd_list(a); }
int run_explode(const std::vector<std::string>& a) { return cmd_explode(a); }
int run_preview(const std::vector<std::string>& a) { return cmd_preview(a); }
int run_watch(const std::vector<std::string>& a) { return cmd_watch(a); }

// The order of the rows is the order in the help. A command added here is found by run() and
// listed by help_text() with no other change.
constexpr Command kCommands[] = {
    {"build", "SRC -o OUT [--layout ours|stored] [--seed N]",
     "check the issue in folder SRC (its issue.txt) and pack it into program file OUT;\n"
     "--layout stored writes the stored issue's own layout: no data directory, the data\n"
     "among code-like filler at places chosen by the seed N (default 1)",
     run_build},
    {"check", "SRC", "check the issue in folder SRC and report every problem, writing nothing", cmd_check},
    {"new", "DIR", "write a small issue to start from into the new folder DIR", cmd_new},
    {"preview", "SRC ITEM -o DIR",
     "write the pages of item ITEM (every page of an article, a picture) or of contents page\n"
     "pageN as the reader draws them, one PNG each, into the folder DIR (qp67 beside qpmake draws them)",
     run_preview},
    {"watch", "SRC -o OUT [--preview ITEM DIR] [--for SECONDS]",
     "check the issue in folder SRC again whenever one of its files changes, and keep the last\n"
     "good build in OUT (for qp67 --open); --preview also draws the pages of ITEM into DIR each\n"
     "time; it ends on Ctrl+C, or after SECONDS",
     run_watch},
    {"map", "SRC", "show which menu lines of the issue in folder SRC hold items and which are\nfree, page by page and column by column", cmd_map},
    {"info", "FILE", "print the facts of a program file, one 'name: value' a line", cmd_info},
    {"list", "FILE [--limit BYTES]",
     "print one line per menu item: index, kind, archive offset,\ndecompressed size (or 'damaged'), menu title (tab-separated)", run_list},
    {"extract", "FILE WHAT -o OUT [--limit BYTES]",
     "write one decompressed stream to OUT ('-': standard output); WHAT is one of\n"
     "  --item N          the stream of menu item N\n"
     "  --offset HEX      the stream at that archive offset\n"
     "  --cel NAME        the cel of that name\n"
     "  --stream NAME     background, title1, title2, module1, module2, intro",
     run_extract},
    {"export", "FILE DIR [--force] [--wav]",
     "write the issue in program file FILE as a static website into folder DIR: the contents,\n"
     "a page for every article, the pictures and cels as PNG files and both modules; a folder\n"
     "holding files an export did not write is refused unless --force; --wav also renders\n"
     "each module as the reader's player plays it on the Sound Blaster 16, into a WAV file\n"
     "(44,100 Hz 16-bit stereo) to the song's end, or ten minutes of a song that never ends",
     cmd_export},
    {"unlock", "FOLDER", "open the hidden page: set byte 4 of FOLDER/QP#67.CFG to the unlock value", cmd_unlock},
    {"implode", "IN OUT", "compress a file as one stream (uncoded literals, 4 KB dictionary)", cmd_implode},
    {"explode", "IN OUT [--limit BYTES]", "decompress one stream to OUT ('-': standard output)", run_explode},
    {"--help", "", "print this help", cmd_help},
    {"--version", "", "print the version", cmd_version},
};

std::string help_text() {
    // One usage line a command (the manual page's synopsis), then each command with its options.
    std::string text;
    for (const auto& c : kCommands) {
        // The rows that begin with '-' are left out here and share the one usage line added below.
        if (c.name[0] == '-') continue;
        text += std::string(text.empty() ? "Usage: " : "  or:  ") + "qpmake " + c.name + (*c.words ? " " : "") + c.words + "\n";
    }
    text += "  or:  qpmake --help | --version\n"
            "Builds, checks and inspects Quillorpost issues: packs an issue's sources into its program file,\n"
            "lists and extracts what a program file holds, and compresses and decompresses single streams.\n\n"
            "Commands:\n";
    for (const auto& c : kCommands) {
        std::string head = std::string("  ") + c.name + (*c.words ? " " : "") + c.words;
        std::string what = c.what;
        std::vector<std::string> lines;
        // The same way of splitting as for a text file: <= lets the last piece through, and `at`
        // then passes the end.
        for (size_t at = 0; at <= what.size();) {
            size_t nl = what.find('\n', at);
            if (nl == std::string::npos) nl = what.size();
            lines.push_back(what.substr(at, nl - at));
            at = nl + 1;
        }
        const size_t column = 26;
        // A head that would touch the descriptions gets a line to itself. "  new DIR" has 9
        // characters and is filled up to 26 instead.
        if (head.size() + 1 > column) {
            text += head + "\n";
            head.clear();
        }
        for (const auto& line : lines) {
            // After the first line `head` is empty, so this makes the 26 spaces that set the
            // further lines under the first.
            head.resize(column, ' ');
            text += head + line + "\n";
            head.clear();
        }
    }
    // The shift by 20 turns bytes into megabytes, so the help follows the constant.
    text += "\nA stream that decodes to more than --limit bytes (at most and by default " +
            std::to_string(kMaxStreamOutput >> 20) + " MB) is stopped there with one line;\n"
            "a file is then not written. "
            "Exit status: 0 done, 1 failed, 2 a usage error.\n";
    return text;
}

int cmd_help(const std::vector<std::string>&) {
    std::fputs(help_text().c_str(), stdout);
    return 0;
}

int run(int argc, char** argv) {
    if (argc < 2) {
        // Started without a command, the help goes to standard error with the status of a usage
        // error; asked for, it goes to standard output with status 0.
        std::fputs(help_text().c_str(), stderr);
        return kUsageError;
    }
    std::string command = argv[1];
    // The two other spellings are turned into the table's name before the search, so they need no
    // rows of their own.
    if (command == "-h" || command == "help") command = "--help";
    std::vector<std::string> args(argv + 2, argv + argc);
    // Names are compared whole, so a shortened command is unknown.
    for (const auto& c : kCommands)
        if (command == c.name) return c.run(args);
    return usage("unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
    // No command ends on an uncaught exception: running out of memory is one line and exit 1.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so its handler has to come first. It prints a
        // fixed text, which needs no string to be built when memory has run out.
        std::fputs("qpmake: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qpmake: %s\n", e.what());
    }
    return kFailure;
}
