#include "host/save_folder.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"

namespace {

bool is_folder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder the reader may write into: writable by this process and, as DOS saw it, not
// write-protected (its owner's write bit set).
bool writable_folder(const std::string& path) {
    struct stat st;
    // The owner's bit is tested apart from access(), which lets root through even when the bit is
    // clear. Making a file in a folder needs both write and search permission.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) &&
           access(path.c_str(), W_OK | X_OK) == 0;
}

// Makes each missing level from the top down: "/a/b" tries "/a", then "/a/b". Starting at 1 steps
// over a leading slash.
bool make_folders(const std::string& path, std::string& error) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make the folder " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    // EEXIST also comes back when a plain file has the name, so the result is checked once more.
    if (!is_folder(path)) {
        error = path + " is not a folder";
        return false;
    }
    return true;
}

// The share/ folder of the installation this program runs from: <prefix>/share for
// <prefix>/bin/qp67, as a full path without links, or "" when there is none.
std::string installed_share() {
    char self[PATH_MAX];
    // readlink writes no terminating zero; one byte is held back for it.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    self[n] = 0;
    char share[PATH_MAX];
    if (!realpath((folder_of(folder_of(self)) + "/share").c_str(), share)) return "";
    return share;
}

bool inside(const std::string& path, const std::string& folder) {
    // The slash test keeps "/usr/share2/x" from counting as inside "/usr/share". An empty folder,
    // meaning no installation was found, holds nothing.
    return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

std::string user_data_base() {
    // A relative value is passed over, since it would depend on the current folder.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home) + "/.local/share";
    return "";
}

}  // namespace

std::string user_folder_name(const std::string& program) {
    // FNV-1a over the full path: two magazines of the same names in different places differ.
    uint32_t hash = 2166136261u;
    for (unsigned char c : program) hash = (hash ^ c) * 16777619u;
    const size_t slash = program.find_last_of('/');
    const std::string file = slash == std::string::npos ? program : program.substr(slash + 1);
    const std::string parent = folder_of(program);
    const size_t up = parent.find_last_of('/');
    const std::string folder = up == std::string::npos ? parent : parent.substr(up + 1);
    const size_t dot = file.find_last_of('.');
    std::string readable = (folder.empty() ? "" : folder + "-") + file.substr(0, dot == 0 ? file.size() : dot);
    for (char& c : readable) {
        // ASCII's letters and digits, whatever the user's locale calls a letter: the folder's
        // name must not change when the locale does.
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '#' ||
                           c == '.' || c == '_' || c == '-' || c == '+';
        if (!plain) c = '_';
    }
    if (readable.size() > 48) readable.resize(48);
    char tail[16];
    std::snprintf(tail, sizeof tail, "-%08x", hash);
    return readable + tail;
}

bool choose_save_folder(const HostOptions& options, const std::string& program, std::string& folder,
                        std::string& notice, std::string& error) {
    notice.clear();
    if (!options.save_dir.empty()) {
        folder = options.save_dir;
        if (!is_folder(folder)) return make_folders(folder, error);
        return true;
    }
    // A link (a desktop's, an installed one) is followed to the program file itself.
    char real[PATH_MAX];
    const std::string target = realpath(program.c_str(), real) ? std::string(real) : program;
    const std::string beside = folder_of(target);
    const bool installed = inside(target, installed_share());
    if (!installed && writable_folder(beside)) {
        folder = beside;
        return true;
    }
    const std::string base = user_data_base();
    if (base.empty()) {
        error = "the magazine folder " + beside + " cannot be written and there is no home folder: give --save-dir DIR";
        return false;
    }
    folder = base + "/qp67/" + user_folder_name(target);
    // Said when the folder is new: on the first start, and when the magazine moved (its folder
    // is named after its path), not on every start.
    if (is_folder(folder)) return true;
    if (!make_folders(folder, error)) return false;
    notice = (installed ? target + " is installed, so it is left as installed"
                        : "the magazine folder " + beside + " cannot be written") +
             "; the reader's files go in " + folder;
    return true;
}
