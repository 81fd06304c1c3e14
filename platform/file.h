#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Whether the system's narrow paths are in the ANSI code page itself
// (Windows, whose narrow file functions read it) rather than UTF-8 (Linux).
bool NarrowPathsAreAnsi();

enum class EntryKind { Missing, File, Folder, Other };

struct EntryStatus {
    EntryKind kind = EntryKind::Missing;
    std::uint64_t size = 0;
};

// Status of the entry at path (the system's narrow form), following
// symbolic links.
EntryStatus GetEntryStatus(const std::string &path);

// The size of the regular file at path (following symbolic links) when it
// opens for reading; nothing for a missing entry, a folder, a pipe, a device
// or a file that does not open. Never blocks: opening a pipe for reading
// would wait for a writer.
std::optional<std::uint64_t> RegularFileSize(const std::string &path);

// Which file a path names, and its state then. Two paths, or one path at two
// times, name the same unchanged file when every field agrees: a file
// renamed over the path in between has another inode, and one written in
// place (even to the same size) another modification or change time.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    // In the system's own ticks, sub-second part included (nanoseconds on
    // Linux, 100 ns on Windows); only ever compared.
    std::int64_t modified = 0;
    std::int64_t changed = 0;
    bool operator==(const FileIdentity &other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified == other.modified && changed == other.changed;
    }
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }
};

// The identity of the regular file at path, read as RegularFileSize reads
// its size; nothing where RegularFileSize gives nothing.
std::optional<FileIdentity> RegularFileIdentity(const std::string &path);

class File;

// Opens the regular file at path (following symbolic links) for reading,
// after a look at the entry, so a device is never opened; false where
// RegularFileSize gives nothing.
bool OpenRegularFile(const std::string &path, File &file);

// A file handle with one owner. Opening never denies other readers or
// writers; the handle is closed with the object. Paths are in the system's
// narrow form (UTF-8 on Linux, the ANSI code page on Windows).
class File {
public:
    // Every mode opens only a regular file, and never waits for a peer: a
    // FIFO, a device or a folder at the path fails the open at once.
    enum class Mode {
        Read,           // existing file, read only
        WriteTruncate,  // create or empty a regular file, write only
        WriteNoLink,    // create when missing, write only, no truncation; the
                        // name itself must not be a symbolic link
    };

    File() = default;
    ~File();
    File(File &&other) noexcept;
    File &operator=(File &&other) noexcept;
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    bool Open(const std::string &path, Mode mode);
    bool IsOpen() const { return fd_ != -1; }
    void Close();

    // Size of the open file; -1 on failure.
    std::int64_t Length() const;
    // Which file is open, and its state now; nothing on failure.
    std::optional<FileIdentity> Identity() const;
    bool SeekToEnd();
    // Reads up to `length` bytes at `offset`; returns the count read, -1 on failure.
    std::int64_t ReadAt(std::uint64_t offset, char *buffer, std::size_t length) const;
    // Writes all bytes; false on failure.
    bool Write(const char *data, std::size_t length);

private:
    // The descriptor (Linux) or HANDLE (Windows); -1 when none is open.
    std::intptr_t fd_ = -1;
};

}  // namespace platform
