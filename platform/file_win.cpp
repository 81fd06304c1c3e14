#include "platform/file.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"
#include "platform/windows_api.h"

namespace platform {

namespace {

// Any process may read, write, rename or delete the file while it is open,
// as on Linux.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// One ReadFile or WriteFile moves at most this much.
constexpr std::size_t kLargestTransfer = 1u << 30;

HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

std::wstring WidePath(const std::string &path) {
    return DecodeAnsi(path.c_str(), std::strlen(path.c_str()));
}

// A file on a disk, not a folder, a device or a pipe; `info` is filled.
bool IsRegularFile(HANDLE handle, BY_HANDLE_FILE_INFORMATION &info) {
    return GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A symbolic link or a junction, opened as itself. Other reparse points
// (cloud placeholders, deduplicated files) are files of their own.
bool IsLink(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) return true;
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK ||
            tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

// A handle for metadata only, following links; the caller closes it.
HANDLE OpenForStatus(const std::wstring &path) {
    // Backup semantics lets a folder open too.
    return CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

bool NarrowPathsAreAnsi() { return true; }

EntryStatus GetEntryStatus(const std::string &path) {
    EntryStatus status;
    if (path.empty()) return status;
    HANDLE handle = OpenForStatus(WidePath(path));
    if (handle == INVALID_HANDLE_VALUE) return status;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        // Devices (NUL, CON, pipes) have no file information.
        status.kind = EntryKind::Other;
    } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        status.kind = EntryKind::Folder;
    } else if (GetFileType(handle) == FILE_TYPE_DISK) {
        status.kind = EntryKind::File;
        status.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    } else {
        status.kind = EntryKind::Other;
    }
    CloseHandle(handle);
    return status;
}

std::optional<std::uint64_t> RegularFileSize(const std::string &path) {
    std::optional<FileIdentity> identity = RegularFileIdentity(path);
    if (!identity) return std::nullopt;
    return identity->size;
}

std::optional<FileIdentity> RegularFileIdentity(const std::string &path) {
    File file;
    if (!OpenRegularFile(path, file)) return std::nullopt;
    return file.Identity();
}

bool OpenRegularFile(const std::string &path, File &file) {
    // Checked again on the open handle: the entry may have been replaced
    // since the first look. Opening a pipe or a device never waits here.
    return GetEntryStatus(path).kind == EntryKind::File && file.Open(path, File::Mode::Read);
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
    // Writes never open with CREATE_ALWAYS: whatever is at the path is looked
    // at first, and only a regular file is emptied. WriteNoLink opens a
    // symbolic link (a reparse point) itself, which is then refused.
    DWORD access = GENERIC_WRITE;
    DWORD disposition = OPEN_ALWAYS;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    switch (mode) {
        case Mode::Read:
            access = GENERIC_READ;
            disposition = OPEN_EXISTING;
            break;
        case Mode::WriteTruncate:
            break;
        case Mode::WriteNoLink:
            flags |= FILE_FLAG_OPEN_REPARSE_POINT;
            break;
    }
    // Without backup semantics a folder does not open; a busy pipe fails at
    // once. The handle is not inherited by child processes.
    HANDLE handle = CreateFileW(WidePath(path).c_str(), access, kShareAll, nullptr, disposition,
                                flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    bool usable = IsRegularFile(handle, info) && !(mode == Mode::WriteNoLink && IsLink(handle));
    if (usable && mode == Mode::WriteTruncate) usable = SetEndOfFile(handle) != 0;
    if (!usable) {
        CloseHandle(handle);
        return false;
    }
    fd_ = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

void File::Close() {
    if (fd_ != -1) {
        CloseHandle(AsHandle(fd_));
        fd_ = -1;
    }
}

std::int64_t File::Length() const {
    LARGE_INTEGER size{};
    if (fd_ == -1 || !GetFileSizeEx(AsHandle(fd_), &size)) return -1;
    return static_cast<std::int64_t>(size.QuadPart);
}

std::optional<FileIdentity> File::Identity() const {
    if (fd_ == -1) return std::nullopt;
    HANDLE handle = AsHandle(fd_);
    BY_HANDLE_FILE_INFORMATION info{};
    // Last write and change times: a file written in place changes them.
    FILE_BASIC_INFO times{};
    if (!GetFileInformationByHandle(handle, &info) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times)) {
        return std::nullopt;
    }
    // The volume and the file index play the device and the inode.
    FileIdentity identity;
    identity.device = info.dwVolumeSerialNumber;
    identity.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    identity.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    identity.modified = times.LastWriteTime.QuadPart;
    identity.changed = times.ChangeTime.QuadPart;
    return identity;
}

bool File::SeekToEnd() {
    LARGE_INTEGER zero{};
    return fd_ != -1 && SetFilePointerEx(AsHandle(fd_), zero, nullptr, FILE_END);
}

std::int64_t File::ReadAt(std::uint64_t offset, char *buffer, std::size_t length) const {
    if (fd_ == -1) return -1;
    std::size_t done = 0;
    while (done < length) {
        // The offset travels with each read, so parallel reads of one handle
        // do not share a file position.
        std::uint64_t at = offset + done;
        OVERLAPPED where{};
        where.Offset = static_cast<DWORD>(at);
        where.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD wanted = static_cast<DWORD>(std::min(length - done, kLargestTransfer));
        DWORD got = 0;
        if (!ReadFile(AsHandle(fd_), buffer + done, wanted, &got, &where)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return static_cast<std::int64_t>(done);
}

bool File::Write(const char *data, std::size_t length) {
    if (fd_ == -1) return false;
    std::size_t done = 0;
    while (done < length) {
        DWORD wanted = static_cast<DWORD>(std::min(length - done, kLargestTransfer));
        DWORD put = 0;
        if (!WriteFile(AsHandle(fd_), data + done, wanted, &put, nullptr) || put == 0) return false;
        done += put;
    }
    return true;
}

}  // namespace platform
