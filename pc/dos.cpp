// DOS: the file, console, time, memory and process services of interrupt 21h, and the
// multiplex interrupt 2Fh that answers for the XMS driver.
//
// Files live in the machine's current directory, the host folder the machine was given. A
// name is accepted only as a plain DOS 8.3 name (no drive, no path, no "..") and is looked up
// without regard to case, so a program can reach nothing but the files of that one folder.
// Links are never followed.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "pc/cwi2.h"
#include "pc/services.h"
#include "pc/state.h"

namespace {

enum DosError : uint16_t {
    kInvalidFunction = 1,
    kFileNotFound = 2,
    kPathNotFound = 3,
    kTooManyFiles = 4,
    kAccessDenied = 5,
    kInvalidHandle = 6,
    kInsufficientMemory = 8,
    kInvalidAccess = 12,
    kSeekError = 25,
};

void fail(Regs& r, uint16_t code) {
    r.ax = code;
    r.cf = true;
}

void ok(Regs& r) { r.cf = false; }

bool valid_dos_char(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// Reads the ASCIIZ name at ds:dx and checks it is a plain 8.3 name; returns it in capitals.
bool dos_name(const Regs& r, std::string& name) {
    name.clear();
    uint32_t a = linear(r.ds, r.dx);
    for (int i = 0; i < 13; ++i) {
        char c = static_cast<char>(pc_peek(a + i));
        if (c == 0) break;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        name += c;
    }
    if (pc_peek(a + static_cast<uint32_t>(name.size())) != 0) return false;  // longer than 8.3
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    for (char c : base) if (!valid_dos_char(c)) return false;
    for (char c : ext) if (!valid_dos_char(c)) return false;
    return true;
}

// The host path of a DOS name: an existing file whose name matches without regard to case,
// else the name in capitals.
std::string host_path(const std::string& name) { return path_in_folder(g_machine->options.folder, name); }

int free_handle() {
    for (unsigned h = 5; h < kDosHandles; ++h) {
        if (g_machine->files[h].fd < 0) return static_cast<int>(h);
    }
    return -1;
}

DosFile opened_file(int fd, bool writable, const std::string& name) {
    DosFile f;
    f.fd = fd;
    f.writable = writable;
    f.name = name;
    return f;
}

DosFile* file_of(uint16_t handle) {
    if (handle >= kDosHandles || g_machine->files[handle].fd < 0) return nullptr;
    return &g_machine->files[handle];
}

// A failed create or a short write is silent to the program, as DOS leaves it; the host
// says on its standard error what failed, so the user learns why a file is missing.
void report(const char* what, const std::string& name, const std::string& why) {
    // A name that is not a DOS name may hold any byte, and so may the host's folder.
    fprintf(stderr, "qp67: %s %s in %s: %s\n", what, printable(name).c_str(), printable(g_machine->options.folder).c_str(),
            printable(why).c_str());
}

// A created file is written under a fresh name beside its own and takes its name only when it
// is closed whole, so that the file it replaces stays as it was until then. One that could not
// be written in full is removed instead: a short file would pass for a whole one (a module, the
// configuration, a save) at every later start, and the earlier file of its name is kept.
void close_file(DosFile& f) {
    if (f.created) {
        struct stat st;
        const off_t size = fstat(f.fd, &st) == 0 ? st.st_size : 0;
        if (f.short_write_reported || !safe_write_commit(f.fresh)) {
            if (!f.short_write_reported) report("cannot create", f.name, f.fresh.error);
            safe_write_abort(f.fresh);
            // The removed bytes are free again on the modelled disk.
            g_machine->disk_written -= std::min<int64_t>(g_machine->disk_written, size);
        }
    } else {
        close(f.fd);
    }
    f = DosFile{};
}

void dos_create(Regs& r) {
    std::string name;
    if (!dos_name(r, name)) {
        report("cannot create", name, "that is not a DOS file name");
        return fail(r, kPathNotFound);
    }
    int h = free_handle();
    if (h < 0) return fail(r, kTooManyFiles);
    std::string path = host_path(name);
    struct stat st;
    // A folder without its owner's write bit is a write-protected disk, whoever runs the host.
    if (stat(g_machine->options.folder.c_str(), &st) != 0 || !(st.st_mode & S_IWUSR)) {
        report("cannot create", name, "the folder is write-protected");
        return fail(r, kAccessDenied);
    }
    bool replaces = false;
    if (lstat(path.c_str(), &st) == 0) {
        // Only a plain file may be replaced; the read-only attribute is the owner's write bit.
        // A file with other names (hard links) keeps its contents under them: the rename at
        // the close gives this name a new file of its own.
        if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) {
            report("cannot create", name, "a read-only or special file has that name");
            return fail(r, kAccessDenied);
        }
        replaces = true;
    }
    // The fresh name starts with a dot, which no DOS name can: the program never meets it.
    DosFile& f = g_machine->files[h];
    f = DosFile{};
    if (!safe_write_begin(f.fresh, path)) {
        report("cannot create", name, f.fresh.error);
        f = DosFile{};
        return fail(r, kAccessDenied);
    }
    if (r.cx & 0x01) fchmod(f.fresh.fd, 0444);  // created read-only
    f.fd = f.fresh.fd;
    f.writable = true;
    f.name = name;
    f.created = true;
    f.replaces = replaces;
    r.ax = static_cast<uint16_t>(h);
    ok(r);
}

// Function 41h: delete a file. Only a plain file of the folder goes; a link is never followed.
void dos_delete(Regs& r) {
    std::string name;
    if (!dos_name(r, name)) return fail(r, kFileNotFound);
    const std::string path = host_path(name);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return fail(r, kFileNotFound);
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) return fail(r, kAccessDenied);
    if (unlink(path.c_str()) != 0) return fail(r, kAccessDenied);
    g_machine->disk_written -= std::min<int64_t>(g_machine->disk_written, st.st_size);
    ok(r);
}

void dos_open(Regs& r) {
    std::string name;
    unsigned access = lo(r.ax) & 7;
    if (access > 2) return fail(r, kInvalidAccess);
    if (!dos_name(r, name)) return fail(r, kFileNotFound);
    int h = free_handle();
    if (h < 0) return fail(r, kTooManyFiles);
    const MachineOptions& o = g_machine->options;
    if (access == 0 && !o.program_path.empty() && name == o.program_name) {
        // The program reading its own file, wherever the host found it: a link is followed, as
        // the host followed it, and anything but a regular file is refused without waiting.
        uint64_t size = 0;
        std::string ignored;
        const int fd = open_regular(o.program_path, UINT64_MAX, size, ignored, true);
        if (fd < 0) return fail(r, errno == ENOENT ? kFileNotFound : kAccessDenied);
        g_machine->files[h] = opened_file(fd, false, name);
        r.ax = static_cast<uint16_t>(h);
        return ok(r);
    }
    if (access == 0 && name == o.unread_name) return fail(r, kFileNotFound);
    std::string path = host_path(name);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return fail(r, kFileNotFound);
    if (!S_ISREG(st.st_mode)) return fail(r, kAccessDenied);
    if (access != 0 && !(st.st_mode & S_IWUSR)) return fail(r, kAccessDenied);
    // A file with another name elsewhere is never written into.
    if (access != 0 && st.st_nlink > 1) return fail(r, kAccessDenied);
    static const int kFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    int fd = open(path.c_str(), kFlags[access] | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(r, errno == ENOENT ? kFileNotFound : kAccessDenied);
    g_machine->files[h] = opened_file(fd, access != 0, name);
    r.ax = static_cast<uint16_t>(h);
    ok(r);
}

void dos_close(Regs& r) {
    DosFile* f = file_of(r.bx);
    if (!f) return fail(r, kInvalidHandle);
    close_file(*f);
    ok(r);
}

void dos_read(Regs& r) {
    if (r.bx == 0) {  // standard input: nothing typed at a console here
        r.ax = 0;
        return ok(r);
    }
    DosFile* f = file_of(r.bx);
    if (!f) return fail(r, kInvalidHandle);
    std::vector<uint8_t> buffer(r.cx);
    size_t got = 0;
    while (got < buffer.size()) {
        ssize_t n = read(f->fd, buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(r, kAccessDenied);
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    pc_write(linear(r.ds, r.dx), buffer.data(), static_cast<uint32_t>(got));
    r.ax = static_cast<uint16_t>(got);
    ok(r);
}

void dos_write(Regs& r) {
    std::vector<uint8_t> buffer(r.cx);
    pc_read(linear(r.ds, r.dx), buffer.data(), r.cx);
    if (r.bx == 2) {  // standard error: the host's, a line at a time, never on the screen
        for (uint8_t c : buffer) {
            std::string& line = g_machine->error_line;
            if (c == '\n') {
                fprintf(stderr, "qp67: %s\n", line.c_str());
                line.clear();
            } else if (c != '\r' && line.size() < 200) {
                line += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
            }
        }
        r.ax = r.cx;
        return ok(r);
    }
    if (r.bx == 1) {
        for (uint8_t c : buffer) console_put(c);
        r.ax = r.cx;
        return ok(r);
    }
    DosFile* f = file_of(r.bx);
    if (!f) return fail(r, kInvalidHandle);
    if (!f->writable) return fail(r, kAccessDenied);
    if (r.cx == 0) {  // a write of no bytes sets the file's length to the current position
        off_t here = lseek(f->fd, 0, SEEK_CUR);
        if (here < 0 || ftruncate(f->fd, here) != 0) return fail(r, kAccessDenied);
        r.ax = 0;
        return ok(r);
    }
    size_t allowed = buffer.size();
    const int64_t limit = g_machine->options.disk_limit;
    if (limit >= 0) {
        int64_t room = limit - g_machine->disk_written;
        if (room < 0) room = 0;
        if (static_cast<int64_t>(allowed) > room) allowed = static_cast<size_t>(room);
    }
    size_t done = 0;
    while (done < allowed) {
        ssize_t n = write(f->fd, buffer.data() + done, allowed - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // a full disk: DOS reports the bytes it did write
        done += static_cast<size_t>(n);
    }
    g_machine->disk_written += static_cast<int64_t>(done);
    if (done < allowed || allowed < buffer.size()) {
        if (!f->short_write_reported)
            report("could not write all of", f->name,
                   !f->created   ? "the disk is full"
                   : f->replaces ? "the disk is full; the earlier file of that name is kept"
                                 : "the disk is full; the file is not kept");
        f->short_write_reported = true;
    }
    r.ax = static_cast<uint16_t>(done);
    ok(r);
}

void dos_seek(Regs& r) {
    DosFile* f = file_of(r.bx);
    if (!f) return fail(r, kInvalidHandle);
    unsigned method = lo(r.ax);
    if (method > 2) return fail(r, kInvalidFunction);
    int32_t distance = static_cast<int32_t>((uint32_t{r.cx} << 16) | r.dx);
    static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    // From the start the distance is unsigned; from the current position or the end, signed.
    off_t offset = method == 0 ? static_cast<off_t>(static_cast<uint32_t>(distance)) : distance;
    const off_t was = lseek(f->fd, 0, SEEK_CUR);
    off_t at = lseek(f->fd, offset, kWhence[method]);
    if (at < 0 || at > 0xFFFFFFFFll) {
        lseek(f->fd, was, SEEK_SET);  // a refused seek leaves the pointer where it was
        return fail(r, kSeekError);
    }
    r.ax = static_cast<uint16_t>(at);
    r.dx = static_cast<uint16_t>(at >> 16);
    ok(r);
}

// Function 08h: a character without echo, waiting for one; an extended key comes as 0, then its
// scan code from the next call.
void dos_read_char(Regs& r) {
    if (g_machine->dos_extended_pending) {
        g_machine->dos_extended_pending = false;
        set_lo(r.ax, g_machine->dos_extended_scan);
        return;
    }
    while (!key_available()) machine_wait(1000, true);
    uint16_t key = key_take();
    uint8_t character = lo(key);
    if (character == 0 || character == 0xE0) {
        character = 0;
        g_machine->dos_extended_pending = true;
        g_machine->dos_extended_scan = hi(key);
    }
    set_lo(r.ax, character);
}

// Function 0Ch: empty the type-ahead buffer, then run the input function named in AL.
void dos_flush(Regs& r) {
    while (key_available()) key_take();
    g_machine->dos_extended_pending = false;
    const uint8_t follow = lo(r.ax);
    if (follow == 0x08 || follow == 0x07 || follow == 0x01) {
        Regs inner = r;
        set_hi(inner.ax, 0x08);
        dos_read_char(inner);
        set_lo(r.ax, lo(inner.ax));
    }
}

void dos_get_time(Regs& r) {
    machine_wait(1000);  // a program reading the clock is waiting for it
    uint64_t cs = (g_machine->options.clock_start_cs + clock_us() / 10000) % 8640000;
    r.cx = static_cast<uint16_t>(((cs / 360000) << 8) | ((cs / 6000) % 60));
    r.dx = static_cast<uint16_t>((((cs / 100) % 60) << 8) | (cs % 100));
}

void dos_resize(Regs& r) {
    const uint32_t largest = (kConventionalTop >> 4) - r.es;
    if (r.es < kPspSegment || r.bx > largest) {
        r.bx = static_cast<uint16_t>(r.es < kPspSegment ? 0 : largest);
        return fail(r, kInsufficientMemory);
    }
    ok(r);
}

}  // namespace

void console_put(uint8_t c) {
    Regs t;
    t.ax = static_cast<uint16_t>(0x0E00 | c);
    t.bx = 0x0007;
    bios_int10(t);
    std::string text;
    if (c == '\r' || c == '\n') text = static_cast<char>(c);
    else if (c == 8) text = "\b";
    else if (c != 7) text = cwi2_to_utf8(c);
    g_machine->console += text;
    if (g_machine->options.console_to_stdout) {
        FILE* out = g_machine->options.console_stream ? g_machine->options.console_stream : stdout;
        fputs(text.c_str(), out);
        fflush(out);
    }
}

void dos_close_all() {
    for (unsigned h = 5; h < kDosHandles; ++h) {
        if (g_machine->files[h].fd >= 0) close_file(g_machine->files[h]);
    }
}

void dos_int21(Regs& r) {
    switch (hi(r.ax)) {
        case kDosPutChar: console_put(lo(r.dx)); break;
        case kDosReadCharRaw:
        case kDosReadChar: dos_read_char(r); break;
        case kDosFlushAndRead: dos_flush(r); break;
        case kDosPutString: {
            uint32_t a = linear(r.ds, r.dx);
            for (uint32_t i = 0; i < 0x10000; ++i) {
                uint8_t c = pc_peek(a + i);
                if (c == '$') break;
                console_put(c);
            }
            break;
        }
        case kDosSetVector: pc_poke16(lo(r.ax) * 4u, r.dx); pc_poke16(lo(r.ax) * 4u + 2, r.ds); break;
        case kDosGetTime: dos_get_time(r); break;
        case kDosVersion: r.ax = 0x0005; r.bx = 0; r.cx = 0; break;  // DOS 5.0
        case kDosGetVector: r.bx = pc_peek16(lo(r.ax) * 4u); r.es = pc_peek16(lo(r.ax) * 4u + 2); break;
        case kDosCreate: dos_create(r); break;
        case kDosOpen: dos_open(r); break;
        case kDosClose: dos_close(r); break;
        case kDosRead: dos_read(r); break;
        case kDosWrite: dos_write(r); break;
        case kDosDelete: dos_delete(r); break;
        case kDosSeek: dos_seek(r); break;
        case kDosResize: dos_resize(r); break;
        case kDosExit:
            dos_close_all();
            throw ProcessEnded{lo(r.ax)};
        case kDosGetPsp:
        case kDosGetPspToo: r.bx = kPspSegment; break;
        default: fail(r, kInvalidFunction); break;
    }
}

void dos_int2f(Regs& r) {
    if (!g_machine->options.xms_present) return;
    if (r.ax == kXmsInstalledCheck) {
        set_lo(r.ax, kXmsInstalled);
    } else if (r.ax == kXmsGetEntry) {
        r.es = static_cast<uint16_t>(kXmsEntry >> 16);
        r.bx = static_cast<uint16_t>(kXmsEntry);
    }
}
