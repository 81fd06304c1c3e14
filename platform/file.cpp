#include "platform/file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::int64_t Ticks(const struct timespec &time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

EntryStatus GetEntryStatus(const std::string &path) {
    EntryStatus status;
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return status;
    if (S_ISDIR(st.st_mode)) {
        status.kind = EntryKind::Folder;
    } else if (S_ISREG(st.st_mode)) {
        status.kind = EntryKind::File;
        status.size = static_cast<std::uint64_t>(st.st_size);
    } else {
        status.kind = EntryKind::Other;
    }
    return status;
}

std::optional<std::uint64_t> RegularFileSize(const std::string &path) {
    std::optional<FileIdentity> identity = RegularFileIdentity(path);
    if (!identity) return std::nullopt;
    return identity->size;
}

std::optional<FileIdentity> RegularFileIdentity(const std::string &path) {
    if (GetEntryStatus(path).kind != EntryKind::File) return std::nullopt;
    // Non-blocking, and checked again on the open descriptor: the entry may
    // have been replaced by a pipe since the first look.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) return std::nullopt;
    FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(st.st_dev);
    identity.inode = static_cast<std::uint64_t>(st.st_ino);
    identity.size = static_cast<std::uint64_t>(st.st_size);
    identity.modified = Ticks(st.st_mtim);
    identity.changed = Ticks(st.st_ctim);
    return identity;
}

File::~File() { Close(); }

File::File(File &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

File &File::operator=(File &&other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

bool File::Open(const std::string &path, Mode mode) {
    Close();
    // O_NONBLOCK: the open of a FIFO without a peer would wait for one; with
    // it the open returns and the kind check below refuses the FIFO. It
    // changes nothing for a regular file. Writes never open with O_TRUNC:
    // whatever is at the path is looked at first, and only a regular file is
    // emptied.
    int flags = O_CLOEXEC;
    switch (mode) {
        case Mode::Read:
            flags |= O_RDONLY | O_NONBLOCK | O_NOCTTY;
            break;
        case Mode::WriteTruncate:
            flags |= O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY;
            break;
        case Mode::WriteNoLink:
            flags |= O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW;
            break;
    }
    do {
        fd_ = ::open(path.c_str(), flags, 0644);
    } while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) return false;
    // Folders (which open read-only on Linux), FIFOs and devices are no files here.
    struct stat st {};
    bool usable = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    // Only a file with content is emptied: ext4 flushes a file truncated to
    // length 0 when it is closed, which would make every new download wait
    // for the disk at its end.
    if (usable && mode == Mode::WriteTruncate && st.st_size > 0) usable = ::ftruncate(fd_, 0) == 0;
    if (!usable) {
        Close();
        return false;
    }
    return true;
}

void File::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::int64_t File::Length() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool File::SeekToEnd() { return fd_ >= 0 && ::lseek(fd_, 0, SEEK_END) >= 0; }

std::int64_t File::ReadAt(std::uint64_t offset, char *buffer, std::size_t length) const {
    if (fd_ < 0) return -1;
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd_, buffer + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

bool File::Write(const char *data, std::size_t length) {
    if (fd_ < 0) return false;
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd_, data + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace platform
