#include "base/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool read_whole_file(const std::string& path, std::vector<uint8_t>& data, std::string& error,
                     uint64_t max_size) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = path + ": not a regular file";
        close(fd);
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > max_size) {
        error = path + ": too large (" + std::to_string(st.st_size) + " bytes, at most " +
                std::to_string(max_size) + ")";
        close(fd);
        return false;
    }
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < data.size()) {
        ssize_t n = read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = path + ": " + (n < 0 ? std::strerror(errno) : "file shrank while being read");
            close(fd);
            return false;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    return true;
}

bool write_file_replacing(const std::string& path, const uint8_t* data, size_t size,
                          std::string& error) {
    std::string temp = path + ".partial";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = path + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            close(fd);
            unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        error = path + ": " + std::strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

namespace {
bool absent_or_regular(const std::string& path, std::string& error) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT ? true : (error = path + ": " + std::strerror(errno), false);
    if (!S_ISREG(st.st_mode)) return error = path + ": not a regular file", false;
    return true;
}
}  // namespace

int create_replacement(const std::string& path, std::string& temp, std::string& error) {
    if (!absent_or_regular(path, error)) return -1;
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = path + "." + std::to_string(getpid()) + "-" + std::to_string(serial++) + ".partial";
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    error = path + ": " + std::strerror(errno);
    return -1;
}

bool install_replacement(const std::string& temp, const std::string& path, std::string& error) {
    if (!absent_or_regular(path, error) || rename(temp.c_str(), path.c_str()) != 0) {
        if (error.empty()) error = path + ": " + std::strerror(errno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}
