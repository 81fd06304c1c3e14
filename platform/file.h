#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

enum class EntryKind { Missing, File, Folder, Other };

struct EntryStatus {
    EntryKind kind = EntryKind::Missing;
    std::uint64_t size = 0;
};

// Status of the entry at path, following symbolic links.
EntryStatus GetEntryStatus(const std::string &path);

// The size of the regular file at path (following symbolic links) when it
// opens for reading; nothing for a missing entry, a folder, a pipe, a device
// or a file that does not open. Never blocks: opening a pipe for reading
// would wait for a writer.
std::optional<std::uint64_t> RegularFileSize(const std::string &path);

// A file handle with one owner. Opening never denies other readers or
// writers; the descriptor is closed with the object.
class File {
public:
    enum class Mode {
        Read,           // existing file, read only
        ReadWriteCreate,// create when missing, read and write, no truncation
        WriteExisting,  // existing file, write only, no truncation
        WriteTruncate,  // create or truncate, write only
    };

    File() = default;
    ~File();
    File(File &&other) noexcept;
    File &operator=(File &&other) noexcept;
    File(const File &) = delete;
    File &operator=(const File &) = delete;

    bool Open(const std::string &path, Mode mode);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

    // Size of the open file; -1 on failure.
    std::int64_t Length() const;
    bool SeekToEnd();
    // Reads up to `length` bytes at `offset`; returns the count read, -1 on failure.
    std::int64_t ReadAt(std::uint64_t offset, char *buffer, std::size_t length) const;
    // Writes all bytes; false on failure.
    bool Write(const char *data, std::size_t length);

private:
    int fd_ = -1;
};

}  // namespace platform
