#include "host/save_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "host/magazine.h"

namespace {

bool is_folder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder the reader may write into: writable by this process and, as DOS saw it, not
// write-protected (its owner's write bit set).
bool writable_folder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IWUSR) &&
           access(path.c_str(), W_OK | X_OK) == 0;
}

bool make_folders(const std::string& path, std::string& error) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at < path.size() && path[at] != '/') continue;
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot make the folder " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!is_folder(path)) {
        error = path + " is not a folder";
        return false;
    }
    return true;
}

}  // namespace

bool choose_save_folder(const HostOptions& options, const std::string& magazine, std::string& folder,
                        std::string& error) {
    if (!options.save_dir.empty()) {
        folder = options.save_dir;
        if (!is_folder(folder)) return make_folders(folder, error);
        return true;
    }
    if (writable_folder(magazine)) {
        folder = magazine;
        return true;
    }
    std::string base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.local/share";
    } else {
        error = "the magazine folder " + magazine + " cannot be written and there is no home folder: give --save-dir DIR";
        return false;
    }
    folder = base + "/qp67/" + std::string(kProgramName).substr(0, std::strlen(kProgramName) - 4);
    if (!make_folders(folder, error)) return false;
    std::fprintf(stderr, "qp67: the magazine folder %s cannot be written; the reader's files go in %s\n",
                 magazine.c_str(), folder.c_str());
    return true;
}
