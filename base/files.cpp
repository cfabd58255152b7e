/*
 * Reads regular files into memory and writes files so that the target changes only by a final
 * rename. Both read paths open through open_regular, which settles type and size on the descriptor
 * itself, and then fill a vector from it; read_file_inside first proves that the resolved path
 * lies under the given folder. A write passes through begin, data and commit on one SafeWrite,
 * which carries the descriptor, the temporary name and the first error, while abort gives both
 * resources back. The remaining helpers clean text for display, split paths and find names without
 * regard to case. Failures come back as a return value with a message that starts with the path.
 */
#include "base/files.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>

namespace {

// Symbolic links are named only for modes that came from lstat, since stat reports what a link
// points to.
const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

// Reads from an open descriptor of a regular file of `size` bytes.
bool read_open_file(int fd, const std::string& path, uint64_t size, std::vector<uint8_t>& data,
                    std::string& error) {
    // The vector takes its full size before reading, so after a failure it holds the bytes read so
    // far followed by zeros or older contents. Use it only on true.
    data.resize(static_cast<size_t>(size));
    size_t got = 0;
    while (got < data.size()) {
        ssize_t n = read(fd, data.data() + got, data.size() - got);
        // A signal may interrupt the read before any byte arrives; that is retried, not reported.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = path + ": " + (n < 0 ? std::strerror(errno) : "file shrank while being read");
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// Returns a descriptor the caller must close, or -1 with `error` and errno both set. `size` is
// written only on success. With follow_link false, a link as the last part of the path is refused.
int open_regular(const std::string& path, uint64_t max_size, uint64_t& size, std::string& error,
                 bool follow_link) {
    struct stat st;
    // The type is checked before opening because opening a device can already have an effect, and
    // because the message can then name the kind.
    if ((follow_link ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0) {
        error = path + ": " + std::strerror(errno);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + ": " + kind_of(st.st_mode) + ", not a file";
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK keeps the open from hanging if a FIFO has taken the name since the check above;
    // for a regular file it changes nothing.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow_link ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return -1;
    }
    // The path may name another file by now, so type and size are taken again from the descriptor,
    // which can't be swapped.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        close(fd);
        errno = EINVAL;
        return -1;
    }
    if (static_cast<uint64_t>(st.st_size) > max_size) {
        error = path + ": too large (" + std::to_string(st.st_size) + " bytes, at most " +
                std::to_string(max_size) + ")";
        // errno is set after close, which could overwrite it.
        close(fd);
        errno = EFBIG;
        return -1;
    }
    size = static_cast<uint64_t>(st.st_size);
    return fd;
}

// Keeps printable ASCII and valid UTF-8 from U+00A0 up, and puts '?' for control characters and
// broken bytes. Tabs and line breaks are replaced too, so the result stays on one line.
std::string printable(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
        const unsigned lead = byte(at);
        if (lead < 0x80) {
            out += lead >= 0x20 && lead != 0x7F ? static_cast<char>(lead) : '?';
            ++at;
            continue;
        }
        // A UTF-8 sequence: its length from the lead byte, its code point from all of them.
        const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        // The mask strips the length marker from the lead byte, and each following byte adds six
        // bits. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives 0xE9.
        uint32_t code = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        // The length test comes before any following byte is read, so a sequence cut off by the
        // end of the text is not read past it.
        bool valid = length != 0 && at + length <= text.size();
        for (size_t i = 1; valid && i < length; ++i) {
            valid = (byte(at + i) & 0xC0) == 0x80;
            code = (code << 6) | (byte(at + i) & 0x3F);
        }
        // Overlong forms, surrogates and code points past U+10FFFF are not valid either.
        valid = valid && !(length == 3 && code < 0x800) && !(length == 4 && (code < 0x10000 || code > 0x10FFFF)) &&
                !(code >= 0xD800 && code <= 0xDFFF);
        if (!valid) {
            out += '?';
            // Only one byte is skipped, so a valid character right after a broken lead byte is
            // still found.
            ++at;
            continue;
        }
        if (code < 0xA0) out += '?';  // C1
        else out.append(text, at, length);
        at += length;
    }
    return out;
}

// "a/b" gives "a", "b" gives "." and "/b" gives "/"; without the case for slash 0 the last would
// give an empty string.
std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// pread leaves the descriptor's own position alone. Short reads are continued until `n` bytes are
// in; reaching the end of the file first is an error.
bool read_exactly_at(int fd, const std::string& path, uint64_t offset, uint8_t* dst, size_t n,
                     std::string& error) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = pread(fd, dst + done, n - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        if (got == 0) {
            error = path + ": ends before byte " + std::to_string(offset + n);
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

// Links are followed here, and no folder limits where they lead; read_file_inside is the variant
// that checks this.
bool read_whole_file(const std::string& path, std::vector<uint8_t>& data, std::string& error,
                     uint64_t max_size) {
    uint64_t size = 0;
    int fd = open_regular(path, max_size, size, error, true);
    if (fd < 0) return false;
    const bool ok = read_open_file(fd, path, size, data, error);
    close(fd);
    return ok;
}

bool read_file_inside(const std::string& dir, const std::string& name, std::vector<uint8_t>& data,
                      std::string& error, uint64_t max_size) {
    if (name.empty() || name[0] == '/') {
        error = name + ": file names are relative to the source folder";
        return false;
    }
    // Whole components are compared, so "a/../b" is refused while "..a" passes. The bound includes
    // name.size() so that an empty part after a trailing slash is handled as well.
    for (size_t at = 0; at <= name.size();) {
        size_t slash = name.find('/', at);
        if (slash == std::string::npos) slash = name.size();
        if (name.compare(at, slash - at, "..") == 0) {
            error = name + ": a file name may not climb out of the source folder with '..'";
            return false;
        }
        at = slash + 1;
    }
    char base[PATH_MAX], full[PATH_MAX];
    if (!realpath(dir.c_str(), base)) {
        error = dir + ": " + std::strerror(errno);
        return false;
    }
    const std::string path = dir + "/" + name;
    if (!realpath(path.c_str(), full)) {
        // Saved because lstat and readlink below may change errno.
        const int why = errno;
        error = path + ": " + std::strerror(why);
        // A link that names nothing, or leads round in a loop, is said to be one.
        struct stat st;
        char target[PATH_MAX];
        // readlink adds no terminator, so one byte of `target` is kept free for it.
        const ssize_t n = lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) ? readlink(path.c_str(), target, sizeof target - 1) : -1;
        if (n >= 0) {
            target[n] = 0;
            if (why == ELOOP) error = path + ": a link that leads round in a loop (to " + target + ")";
            if (why == ENOENT) error = path + ": a link to " + target + ", which names nothing";
        } else if (why == ELOOP) {
            error = path + ": a link on the way leads round in a loop";
        }
        return false;
    }
    // The closing slash stops "/src" from matching "/src2/x". The root already ends in one, and
    // "//" would match no resolved path.
    const std::string inside = std::string(base) == "/" ? "/" : std::string(base) + "/";
    if (std::string(full).compare(0, inside.size(), inside) != 0) {
        error = path + ": a link that leads out of the source folder";
        return false;
    }
    // The resolved path holds no links, so a link planted after the check is not followed.
    uint64_t size = 0;
    int fd = open_regular(full, max_size, size, error, false);
    if (fd < 0) {
        // open_regular starts its message with the resolved path; that prefix is exchanged for the
        // path as the caller gave it.
        error = path + error.substr(std::strlen(full));
        return false;
    }
    const bool ok = read_open_file(fd, path, size, data, error);
    close(fd);
    return ok;
}

namespace {

// The age also covers the moment between creating a temporary file and locking it, when the lock
// alone would not protect it.
constexpr time_t kStaleTemp = 60;  // seconds a temporary file must lie untouched before it counts as left

// Accepts lowercase only, which is what the "%08x" in safe_write_begin produces.
bool hex_digits(const std::string& s, size_t at, size_t n) {
    if (at + n > s.size()) return false;
    for (size_t i = at; i < at + n; ++i)
        if (!((s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f'))) return false;
    return true;
}

// Whether `name` is a temporary file's name of a write here: ".LEAF.qpXXXXXXXX.tmp" of any
// target, or, as earlier versions named them, ".LEAF.XXXXXXXX.tmp" of the target `leaf`.
bool temp_name(const std::string& name, const std::string& leaf) {
    const size_t n = name.size();
    // The fixed parts are counted from the end. In ".a.qp0123abcd.tmp", 17 characters, ".qp" sits
    // at 17 - 15 = 2 and the digits start at 17 - 12 = 5.
    if (n < 2 + 12 || name[0] != '.' || name.compare(n - 4, 4, ".tmp") != 0) return false;
    if (n >= 2 + 15 && name.compare(n - 15, 3, ".qp") == 0 && hex_digits(name, n - 12, 8)) return true;
    return n == leaf.size() + 14 && name.compare(1, leaf.size(), leaf) == 0 && name[leaf.size() + 1] == '.' &&
           hex_digits(name, leaf.size() + 2, 8);
}

// Takes away what writes that never ended left in `folder` (a process killed in the middle):
// files of the temporary names above only, regular files only, untouched for a minute, and
// only when no process holds the lock that a write in progress keeps on its file to the end.
void remove_left_temps(const std::string& folder, const std::string& leaf) {
    // Cleaning up is best effort: a folder or file that can't be opened is passed over and the
    // write goes on.
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    const time_t now = time(nullptr);
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (!temp_name(name, leaf)) continue;
        const std::string path = folder + "/" + name;
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held, named;
        // With the lock held, device and inode are compared with what the path names now, so a
        // file that has since taken the name is not removed in its place.
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && now - held.st_mtime >= kStaleTemp &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            unlink(path.c_str());
        close(fd);
    }
    closedir(d);
}

}  // namespace

// On true, `w` holds an open, locked temporary file that must end in commit or abort. On false,
// nothing is left open and w.error says why. lstat is used so that a link at the target is
// refused, not written through.
bool safe_write_begin(SafeWrite& w, const std::string& path) {
    w = SafeWrite{};
    w.target = path;
    struct stat st;
    bool replaces = false;  // an existing file keeps its mode: a read-only one stays read-only
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            w.error = path + ": " + kind_of(st.st_mode) + "; only a regular file is replaced";
            return false;
        }
        replaces = true;
    } else if (errno != ENOENT) {
        w.error = path + ": " + std::strerror(errno);
        return false;
    }
    const std::string folder = folder_of(path);
    const size_t slash = path.find_last_of('/');
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    remove_left_temps(folder, leaf);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        // The temporary file lies in the target's own folder because rename can't cross file
        // systems.
        std::string temp = folder + "/." + leaf + ".qp" + suffix + ".tmp";
        // O_EXCL makes a name already taken fail with EEXIST, which leads to another random
        // suffix; any other error ends the attempt.
        int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // Held to the end of the write, so that no later write takes the file for one left.
            flock(fd, LOCK_EX | LOCK_NB);
            w.fd = fd;
            w.temp = temp;
            // fchmod is not subject to the umask, so the old mode is carried over exactly. The
            // descriptor stays writable even if that mode is read-only.
            if (replaces && fchmod(fd, st.st_mode & 07777) != 0) {
                w.error = path + ": " + std::strerror(errno);
                safe_write_abort(w);
                return false;
            }
            return true;
        }
        if (errno != EEXIST) {
            w.error = path + ": " + std::strerror(errno);
            return false;
        }
    }
    w.error = path + ": no free temporary name in its folder";
    return false;
}

bool safe_write_data(SafeWrite& w, const uint8_t* data, size_t size) {
    // After one failure, further calls are refused, so the first error message is kept and commit
    // can't publish a file with a gap.
    if (w.fd < 0 || w.failed) return false;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(w.fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so it is reported as a full disk.
            w.error = w.target + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            w.failed = true;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void safe_write_abort(SafeWrite& w) {
    if (w.fd >= 0) close(w.fd);
    w.fd = -1;
    if (!w.temp.empty()) unlink(w.temp.c_str());
    w.temp.clear();
}

bool safe_write_commit(SafeWrite& w) {
    if (w.fd < 0 || w.failed) {
        safe_write_abort(w);
        return false;
    }
    const int fd = w.fd;
    w.fd = -1;
    if (fsync(fd) != 0 || close(fd) != 0) {
        w.error = w.target + ": " + std::strerror(errno);
        safe_write_abort(w);
        return false;
    }
    // The target may have been swapped for something else since the start.
    struct stat st;
    // A target that doesn't exist makes lstat fail and passes, which is the normal case for a new
    // file.
    if (lstat(w.target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        w.error = w.target + ": " + kind_of(st.st_mode) + "; only a regular file is replaced";
        safe_write_abort(w);
        return false;
    }
    // rename replaces the target in one step, so a reader sees either the old file or the new one.
    // The fsync comes first so that the name is not moved onto data still waiting to be written.
    if (rename(w.temp.c_str(), w.target.c_str()) != 0) {
        w.error = w.target + ": " + std::strerror(errno);
        safe_write_abort(w);
        return false;
    }
    // The temporary name no longer exists; clearing it keeps a later abort from unlinking whatever
    // might bear it.
    w.temp.clear();
    return true;
}

bool write_file_replacing(const std::string& path, const uint8_t* data, size_t size,
                          std::string& error) {
    SafeWrite w;
    // The chain stops at the first step that fails, and w.error then holds that step's message.
    if (!safe_write_begin(w, path) || !safe_write_data(w, data, size) || !safe_write_commit(w)) {
        error = w.error;
        safe_write_abort(w);
        return false;
    }
    return true;
}

// An exact match wins; otherwise the first entry in directory order that differs only in case is
// taken. With no match the exact path is returned, so the caller's own open reports the missing
// file.
std::string path_in_folder(const std::string& folder, const std::string& name) {
    const std::string exact = folder + "/" + name;
    struct stat st;
    if (lstat(exact.c_str(), &st) == 0) return exact;
    std::string found = exact;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            if (strcasecmp(e->d_name, name.c_str()) == 0) {
                found = folder + "/" + e->d_name;
                break;
            }
        }
        closedir(d);
    }
    return found;
}
