/*
 * Settles which folder and program file are meant, then reads the program's load image into
 * memory. Each loading step feeds the next: the header gives the image's size, the image gives the
 * issue's data, and that data gives the archive's place behind the image. The first failure ends
 * the chain with a one-line reason, by which time the caller's image buffer may already have been
 * resized or filled.
 */
#include "host/magazine.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "data/issue_data.h"
#include "data/locate.h"
#include "data/program_file.h"
#include "pc/loader.h"

namespace {

// The program file as DOS finds it: its name in any case.
std::string find_program(const std::string& folder) { return path_in_folder(folder, kProgramName); }

bool is_folder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The context behind ArchiveProbe's callback. It borrows the descriptor and the path, so it must
// not outlive the call that opened them.
struct FileProbe {
    int fd;
    const std::string* path;
    uint64_t image_end;
};

// Offsets count from the end of the load image, so offset 0 is the first byte behind it. The
// read's own message is dropped; the caller learns only success or failure.
bool file_probe_read(void* context, uint64_t offset, uint8_t* dst, unsigned n) {
    const auto& p = *static_cast<const FileProbe*>(context);
    std::string ignored;
    return read_exactly_at(p.fd, *p.path, p.image_end + offset, dst, n, ignored);
}

// Takes the load image out of an open program file and checks that the issue's data is in it and
// its archive behind it.
bool load_open_program(int fd, const std::string& path, uint64_t size, std::vector<uint8_t>& image,
                       std::string& error, unsigned* missing, std::vector<std::string>* notes) {
    uint8_t header[64] = {};
    // A file shorter than the header buffer is read only as far as it goes: 40 bytes give head =
    // 40, and mz_parse is told that length.
    const size_t head = static_cast<size_t>(std::min<uint64_t>(sizeof header, size));
    MzInfo mz{};
    if (!read_exactly_at(fd, path, 0, header, head, error)) return false;
    if (const char* why = mz_parse(header, head, size, &mz)) {
        error = path + ": " + why;
        return false;
    }
    // Checked before the resize, so a header claiming a huge image cannot cause a huge allocation.
    if (mz.load_image_size > layout::kMaxLoadImage) {
        error = path + ": its load image is too large for the machine's memory";
        return false;
    }
    image.resize(mz.load_image_size);
    if (!read_exactly_at(fd, path, mz.header_size, image.data(), image.size(), error)) return false;
    IssueData data;
    // Widened to 64 bits before adding. With a 512-byte header and a 300,000-byte image the
    // archive is looked for from byte 300,512. The unsigned subtraction below needs this end to
    // lie within the file's size.
    const uint64_t image_end = mz.header_size + uint64_t{mz.load_image_size};
    FileProbe file{fd, &path, image_end};
    ArchiveProbe probe{size - image_end, file_probe_read, &file};
    unsigned lacking = 0;
    if (const char* why = issue_data_find(image.data(), image.size(), probe, &data, &lacking)) {
        error = path + " is not a magazine program file: " + why;
        return false;
    }
    ArchivePlace place;
    if (const char* why = archive_place(data, probe, &place)) {
        error = path + ": " + why;
        return false;
    }
    // The optional results are written only once every check has passed, so after a failure they
    // keep what the caller had in them.
    if (missing) *missing = lacking;
    if (notes) *notes = program_file_notes(place, lacking);
    return true;
}

}  // namespace

bool load_program_file(const std::string& path, std::vector<uint8_t>& image, std::string& error, unsigned* missing,
                       std::vector<std::string>* notes) {
    uint64_t size = 0;
    const int fd = open_regular(path, UINT64_MAX, size, error, true);
    if (fd < 0) return false;
    // The descriptor stays owned here, because the checks return early from many places; one close
    // then serves them all.
    const bool ok = load_open_program(fd, path, size, image, error, missing, notes);
    close(fd);
    return ok;
}

bool load_magazine(const std::string& folder, std::vector<uint8_t>& image, std::string& error, unsigned* missing,
                   std::vector<std::string>* notes) {
    if (!is_folder(folder)) {
        error = "the magazine folder " + folder + " does not exist";
        return false;
    }
    const std::string path = find_program(folder);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        error = std::string("no magazine in ") + folder + ": " + kProgramName + " " +
                (errno == ENOENT ? "is missing" : std::string("cannot be read: ") + std::strerror(errno));
        return false;
    }
    return load_program_file(path, image, error, missing, notes);
}

std::string installed_sample() {
    char self[4096];
    // readlink adds no terminating zero, hence the byte held back for it. Where the link cannot be
    // read, there is simply no installed sample.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    self[n] = 0;
    const std::string share = folder_of(folder_of(self)) + "/share/qp67";
    return is_folder(share) ? share : "";
}

bool find_magazine(const std::string& given, const std::string& sample, std::string& folder, std::string& program,
                   std::string& error) {
    std::string path = given;
    if (path.empty()) {
        struct stat st;
        if (stat(find_program(".").c_str(), &st) == 0) {
            path = ".";
        } else {
            // A sample named by the caller replaces the installed one even if it does not exist;
            // the stat below then reports it by name.
            path = sample.empty() ? installed_sample() : sample;
            if (path.empty()) {
                error = std::string("no magazine here: there is no ") + kProgramName +
                        " in this folder and no sample issue is installed. Give the magazine's folder or "
                        "program file (qp67 PATH), or build and run the sample issue with scripts/run.sh";
                return false;
            }
        }
    }
    if (is_folder(path)) {
        folder = path;
        // The program file is not checked for here; a folder without one is reported when it is
        // loaded.
        program = find_program(path);
        return true;
    }
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        error = path + ": " + (errno == ENOENT ? std::string("no such file or folder") : std::strerror(errno)) +
                " (give the magazine's folder or its " + kProgramName + ")";
        return false;
    }
    folder = folder_of(path);
    program = path;
    return true;
}
