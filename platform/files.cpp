// Files and directories on POSIX (see files.hpp): open, read, write,
// fstat, fallocate, ftruncate, opendir, renameat2, unlink, mkdir, each
// repeated when a signal cuts it short.
#include "platform/files.hpp"

#include "platform/terminal.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qel::files {

namespace {

bool usable(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }

// Whether a call that a signal cut short is worth another try: not when
// the signal was Ctrl-C asking the code to stop (a FIFO nobody opens, a
// pipe nobody writes to, would hold it for ever).
bool try_again() { return errno == EINTR && !terminal::interrupt_requested(); }

int open_path(const std::string& path, int flags) {
    if (!usable(path)) return -1;
    int fd;
    do fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && try_again());
    return fd;
}

// Closes on every way out of a read.
struct Closer {
    int fd;
    ~Closer() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads until the end or until max bytes, into out, which grows by
// doubling; the steps of a pipe or a /proc file come in whatever sizes
// the system hands out.
ReadStatus read_growing(int fd, std::vector<uint8_t>& out, uint64_t max, size_t limit) {
    size_t used = out.size();
    for (;;) {
        if (used >= max) break;
        if (out.size() - used < 4096) out.resize(std::max<size_t>(out.size() * 2, used + 65536));
        const size_t room = static_cast<size_t>(std::min<uint64_t>(out.size() - used, max - used));
        const int64_t got = read_some(fd, out.data() + used, room);
        if (got < 0) return ReadStatus::Failed;
        if (got == 0) break;
        used += static_cast<size_t>(got);
        if (used > limit) return ReadStatus::TooLarge;
    }
    out.resize(used);
    return ReadStatus::Done;
}

}  // namespace

// ---- descriptors ---------------------------------------------------------------

int open_read(const std::string& path) { return open_path(path, O_RDONLY); }

int open_write(const std::string& path, WriteMode mode) {
    int flags = O_WRONLY | O_CREAT;
    if (mode.append) flags |= O_APPEND;
    else if (!mode.keep) flags |= O_TRUNC;
    return open_path(path, flags);
}

int64_t read_some(int fd, uint8_t* buffer, size_t count) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, count);
        if (got >= 0) return got;
        if (!try_again()) return -1;
    }
}

bool write_all(int fd, const uint8_t* data, size_t count) {
    while (count > 0) {
        const ssize_t put = ::write(fd, data, count);
        if (put < 0) {
            if (try_again()) continue;
            return false;
        }
        // Nothing taken and no error: the system cannot go on, and trying
        // again would spin.
        if (put == 0) return false;
        data += put;
        count -= static_cast<size_t>(put);
    }
    return true;
}

bool close(int fd) {
    // After EINTR the descriptor is already gone on Linux: closing it again
    // could close one another thread just opened. The data went out.
    return ::close(fd) == 0 || errno == EINTR;
}

std::optional<int64_t> content_size(int fd) {
    struct stat st{};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

bool seek(int fd, int64_t offset) { return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0; }

// ---- whole files ---------------------------------------------------------------

ReadResult read_file(const std::string& path, const ReadRequest& rq) {
    ReadResult r;
    const int fd = open_read(path);
    if (fd < 0) {
        r.status = ReadStatus::CannotOpen;
        return r;
    }
    const Closer closer{fd};
    const std::optional<int64_t> size = content_size(fd);
    if (!size) {
        r.status = ReadStatus::Failed;
        return r;
    }
    const uint64_t start = rq.seek > 0 ? static_cast<uint64_t>(rq.seek) : 0;
    const uint64_t part = rq.part >= 0 ? static_cast<uint64_t>(rq.part) : UINT64_MAX;

    if (*size == 0) {
        // Measured by reading it: the offset cannot be sought in a pipe.
        const uint64_t max = part == UINT64_MAX ? UINT64_MAX : start + part;
        r.status = read_growing(fd, r.bytes, max, rq.limit == SIZE_MAX ? SIZE_MAX : start + rq.limit);
        if (r.status != ReadStatus::Done) {
            r.bytes.clear();
            return r;
        }
        if (start >= r.bytes.size()) r.bytes.clear();
        else r.bytes.erase(r.bytes.begin(), r.bytes.begin() + static_cast<ptrdiff_t>(start));
        if (r.bytes.size() > part) r.bytes.resize(static_cast<size_t>(part));
        if (r.bytes.size() > rq.limit) {
            r.bytes.clear();
            r.status = ReadStatus::TooLarge;
        }
        return r;
    }

    const uint64_t total = static_cast<uint64_t>(*size);
    if (start >= total) return r;
    const uint64_t want = std::min(total - start, part);
    if (want > rq.limit) {
        r.status = ReadStatus::TooLarge;
        return r;
    }
    if (start > 0 && !seek(fd, static_cast<int64_t>(start))) {
        r.status = ReadStatus::Failed;
        return r;
    }
    r.bytes.resize(static_cast<size_t>(want));
    size_t used = 0;
    while (used < want) {
        const int64_t got = read_some(fd, r.bytes.data() + used, static_cast<size_t>(want) - used);
        if (got < 0) {
            r.bytes.clear();
            r.status = ReadStatus::Failed;
            return r;
        }
        // Cut shorter since it was measured: what is there is the content.
        if (got == 0) break;
        used += static_cast<size_t>(got);
    }
    r.bytes.resize(used);
    return r;
}

namespace {

// Sets aside the disk blocks for count bytes at offset, without changing
// the file's size, so that a full disk or a quota says no before any old
// byte is written over. false only for those answers; a file system that
// cannot set blocks aside (or anything else it says) leaves the writes to
// tell.
bool reserve(int fd, int64_t offset, size_t count) {
    if (count == 0) return true;
    int r;
    do r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(count));
    while (r != 0 && errno == EINTR);
    return r == 0 || (errno != ENOSPC && errno != EDQUOT && errno != EFBIG);
}

}  // namespace

bool write_file(const std::string& path, const uint8_t* data, size_t count, const WriteRequest& rq) {
    // A file that is there is never emptied on opening: its old content
    // stays until the new one is sure to fit. A file made here goes again
    // when its content cannot be written.
    bool made = true;
    int fd = open_path(path, O_WRONLY | O_CREAT | O_EXCL | (rq.append ? O_APPEND : 0));
    if (fd < 0 && errno == EEXIST) {
        made = false;
        fd = open_write(path, WriteMode{rq.append, true});
    }
    if (fd < 0) return false;
    struct stat st{};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const int64_t start = rq.append ? static_cast<int64_t>(st.st_size) : std::max<int64_t>(rq.seek, 0);
    bool ok = !regular || reserve(fd, start, count);
    ok = ok && (rq.append || rq.seek <= 0 || seek(fd, rq.seek));
    ok = ok && write_all(fd, data, count);
    // A whole new content: what is left of the old one past it goes (a
    // file of the system's, in /proc or /sys, has none to cut).
    if (ok && regular && !rq.append && rq.seek < 0 && static_cast<uint64_t>(st.st_size) > count) {
        int r;
        do r = ::ftruncate(fd, static_cast<off_t>(count));
        while (r != 0 && errno == EINTR);
        ok = r == 0;
    }
    // Blocks set aside past the end for writes that did not happen go
    // back (a file made here goes whole).
    if (!ok && regular && !made) {
        while (::ftruncate(fd, st.st_size) != 0 && errno == EINTR) {
        }
    }
    // Closed in every case; its own report counts only when all went well.
    const bool closed = close(fd);
    if (!(ok && closed) && made) ::unlink(path.c_str());
    return ok && closed;
}

// ---- names ---------------------------------------------------------------------

std::optional<Info> info(const std::string& path) {
    if (!usable(path)) return std::nullopt;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    Info i;
    i.kind = S_ISREG(st.st_mode) ? Kind::File : S_ISDIR(st.st_mode) ? Kind::Directory : Kind::Other;
    i.size = static_cast<int64_t>(st.st_size);
    i.modified_seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    i.modified_nanoseconds = static_cast<int32_t>(st.st_mtim.tv_nsec);
    return i;
}

bool exists(const std::string& path) { return info(path).has_value(); }

std::optional<int64_t> file_size(const std::string& path) {
    const std::optional<Info> i = info(path);
    if (!i || i->kind != Kind::File) return std::nullopt;
    return i->size;
}

std::optional<std::vector<Entry>> list_dir(const std::string& path) {
    if (!usable(path)) return std::nullopt;
    const int fd = open_path(path, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return std::nullopt;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<Entry> entries;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(dir);
        if (!e) break;
        const std::string name(e->d_name);
        if (name == "." || name == "..") continue;
        bool directory = e->d_type == DT_DIR;
        // The kind is not always in the entry, and a link's is its
        // target's.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st{};
            directory = ::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back(Entry{name, directory});
    }
    const bool failed = errno != 0;
    ::closedir(dir);
    if (failed) return std::nullopt;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

bool make_dir(const std::string& path) { return usable(path) && ::mkdir(path.c_str(), 0777) == 0; }

bool remove_file(const std::string& path) { return usable(path) && ::unlink(path.c_str()) == 0; }

bool remove_dir(const std::string& path) { return usable(path) && ::rmdir(path.c_str()) == 0; }

namespace {

// For a file system that cannot rename without replacing: a file gets its
// new name as a second link first, which fails when the name is taken, and
// loses the old one after; a directory, which cannot be linked, goes over
// an empty directory made for it, which fails when the name is taken.
// Either way a name that is there is never replaced, not even for a moment.
bool rename_by_link(const char* from, const char* to) {
    struct stat st{};
    if (::lstat(from, &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(to, 0700) != 0) return false;
        if (::rename(from, to) == 0) return true;
        ::rmdir(to);  // only while still empty: it is nobody else's yet
        return false;
    }
    if (::link(from, to) != 0) return false;
    if (::unlink(from) == 0) return true;
    ::unlink(to);
    return false;
}

}  // namespace

bool rename(const std::string& from, const std::string& to) {
    if (!usable(from) || !usable(to)) return false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    return rename_by_link(from.c_str(), to.c_str());
}

}  // namespace qel::files
