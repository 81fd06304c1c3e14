// The platform's file services, the same expectations on every system
// (file_test.cpp adds the Linux-only entries: pipes and symbolic links).
#include "platform/file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "common/local_paths.h"
#include "support/scratch_folder.h"

namespace {

std::string Contents(const std::string &path) {
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string ReadWhole(const platform::File &file) {
    std::string bytes(64, '\0');
    std::int64_t n = file.ReadAt(0, &bytes[0], bytes.size());
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
}

using Mode = platform::File::Mode;

struct OpenCase {
    const char *name;
    Mode mode;
    bool exists;  // the file holds "abcdef" before the open
    bool opens;
    const char *after;  // contents after writing "XY" (nullptr: no file)
};

TEST(PlatformFile, EachModeOpensCreatesAndTruncatesAsNamed) {
    const OpenCase cases[] = {
        {"read existing", Mode::Read, true, true, "abcdef"},
        {"read missing", Mode::Read, false, false, nullptr},
        {"write truncate existing", Mode::WriteTruncate, true, true, "XY"},
        {"write truncate missing", Mode::WriteTruncate, false, true, "XY"},
        {"write no link existing", Mode::WriteNoLink, true, true, "XYcdef"},
        {"write no link missing", Mode::WriteNoLink, false, true, "XY"},
    };
    for (const OpenCase &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScratchFolder dir;
        const std::string path = dir.Path("f.bin");
        if (c.exists) dir.Write("f.bin", "abcdef");
        platform::File file;
        ASSERT_EQ(file.Open(path, c.mode), c.opens);
        EXPECT_EQ(file.IsOpen(), c.opens);
        if (c.opens && c.mode != Mode::Read) {
            EXPECT_TRUE(file.Write("XY", 2));
        }
        file.Close();
        if (c.after) {
            EXPECT_EQ(Contents(path), c.after);
        } else {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
    }
}

#ifdef _WIN32
const char kDevice[] = "NUL";
#else
const char kDevice[] = "/dev/null";
#endif

TEST(PlatformFile, FoldersAndDevicesAreNeverFiles) {
    testsupport::ScratchFolder dir;
    std::filesystem::create_directory(dir.Path("sub"));
    for (const std::string &path : {dir.Path("sub"), std::string(kDevice)}) {
        for (Mode mode : {Mode::Read, Mode::WriteTruncate, Mode::WriteNoLink}) {
            platform::File file;
            EXPECT_FALSE(file.Open(path, mode)) << path << " " << static_cast<int>(mode);
            EXPECT_FALSE(file.IsOpen());
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path("sub")));
}

// The run log's mode: a link at the name is refused, and what it points to
// stays as it was; the other modes follow it.
TEST(PlatformFile, WriteNoLinkRefusesALinkTheOthersFollowIt) {
    testsupport::ScratchFolder dir;
    dir.Write("target.txt", "kept");
    std::error_code error;
    std::filesystem::create_symlink(dir.Path("target.txt"), dir.Path("link.txt"), error);
    if (error) GTEST_SKIP() << "no symbolic link here: " << error.message();
    platform::File file;
    EXPECT_FALSE(file.Open(dir.Path("link.txt"), Mode::WriteNoLink));
    EXPECT_EQ(Contents(dir.Path("target.txt")), "kept");
    ASSERT_TRUE(file.Open(dir.Path("link.txt"), Mode::Read));
    EXPECT_EQ(ReadWhole(file), "kept");
}

// One file under two names is one identity; a file renamed over the path
// is another, even of the same size (file_test.cpp adds links and pipes).
TEST(PlatformFile, IdentityTellsAReplacedFileFromTheSameOne) {
    testsupport::ScratchFolder dir;
    dir.Write("a.bin", "12345");
    std::optional<platform::FileIdentity> first = platform::RegularFileIdentity(dir.Path("a.bin"));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, 5u);
    std::filesystem::create_hard_link(dir.Path("a.bin"), dir.Path("second-name.bin"));
    // A new name changes the file's change time, not which file it is.
    first = platform::RegularFileIdentity(dir.Path("a.bin"));
    EXPECT_EQ(platform::RegularFileIdentity(dir.Path("second-name.bin")), first);
    dir.Write("b.bin", "67890");
    std::filesystem::rename(dir.Path("b.bin"), dir.Path("a.bin"));
    std::optional<platform::FileIdentity> second = platform::RegularFileIdentity(dir.Path("a.bin"));
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *first);
    EXPECT_EQ(platform::RegularFileIdentity(kDevice), std::nullopt);
}

// Written in place to the same size, a file keeps its inode but not its
// identity: its modification time moves.
TEST(PlatformFile, IdentityTellsAFileRewrittenInPlace) {
    testsupport::ScratchFolder dir;
    std::string path = dir.Write("a.bin", "12345");
    // Made long before, as a file to upload is: a clock of coarse ticks
    // cannot give the rewrite the same time.
    const std::filesystem::path native = std::filesystem::u8path(path);
    std::filesystem::last_write_time(
        native, std::filesystem::last_write_time(native) - std::chrono::hours(24 * 365));
    std::optional<platform::FileIdentity> before = platform::RegularFileIdentity(path);
    ASSERT_TRUE(before);
    {
        platform::File file;
        ASSERT_TRUE(file.Open(path, Mode::WriteNoLink));
        ASSERT_TRUE(file.Write("67890", 5));
    }
    std::optional<platform::FileIdentity> after = platform::RegularFileIdentity(path);
    ASSERT_TRUE(after);
    EXPECT_EQ(Contents(path), "67890");
    EXPECT_EQ(after->inode, before->inode);
    EXPECT_EQ(after->size, before->size);
    EXPECT_NE(*after, *before);
}

struct ReadCase {
    std::uint64_t offset;
    std::size_t length;
    const char *bytes;
};

TEST(PlatformFile, ReadAtReadsWhatLiesAtTheOffsetUpToTheEnd) {
    testsupport::ScratchFolder dir;
    dir.Write("f.bin", "abcdef");
    platform::File file;
    ASSERT_TRUE(file.Open(dir.Path("f.bin"), Mode::Read));
    EXPECT_EQ(file.Length(), 6);
    const ReadCase cases[] = {{0, 3, "abc"}, {4, 10, "ef"}, {6, 1, ""}, {1000, 4, ""}, {2, 0, ""}};
    for (const ReadCase &c : cases) {
        std::string buffer(c.length + 1, '\0');
        std::int64_t n = file.ReadAt(c.offset, &buffer[0], c.length);
        ASSERT_GE(n, 0) << c.offset;
        EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(n)), c.bytes) << c.offset;
    }
}

TEST(PlatformFile, WritesAfterSeekToEndAppend) {
    testsupport::ScratchFolder dir;
    dir.Write("log.txt", "one\r\n");
    platform::File file;
    ASSERT_TRUE(file.Open(dir.Path("log.txt"), Mode::WriteNoLink));
    ASSERT_TRUE(file.SeekToEnd());
    ASSERT_TRUE(file.Write("two\r\n", 5));
    EXPECT_EQ(file.Length(), 10);
    file.Close();
    EXPECT_EQ(Contents(dir.Path("log.txt")), "one\r\ntwo\r\n");
}

// Uploads read a file that the host or another upload may hold open.
TEST(PlatformFile, AnOpenFileDeniesNoOtherReaderWriterOrRemoval) {
    testsupport::ScratchFolder dir;
    dir.Write("shared.bin", "abcdef");
    platform::File writer;
    ASSERT_TRUE(writer.Open(dir.Path("shared.bin"), Mode::WriteNoLink));
    platform::File reader;
    ASSERT_TRUE(reader.Open(dir.Path("shared.bin"), Mode::Read));
    platform::File second;
    ASSERT_TRUE(second.Open(dir.Path("shared.bin"), Mode::WriteNoLink));
    ASSERT_TRUE(writer.Write("XY", 2));
    EXPECT_EQ(ReadWhole(reader), "XYcdef");
    std::error_code error;
    EXPECT_TRUE(std::filesystem::remove(dir.Path("shared.bin"), error)) << error.message();
}

// Paths cross the interface in GBK; NativePath gives the form the file
// functions take, and the name on disk is the same characters.
TEST(PlatformFile, GbkNamesReachTheFileSystemAsTheirCharacters) {
    testsupport::ScratchFolder dir;
    const std::string gbkPath = AnsiPath(dir.path()) + "/\xD6\xD0\xCE\xC4.txt";  // 中文.txt
    platform::File file;
    ASSERT_TRUE(file.Open(NativePath(gbkPath), Mode::WriteTruncate));
    ASSERT_TRUE(file.Write("gbk", 3));
    file.Close();
    EXPECT_EQ(Contents(dir.Path("\xE4\xB8\xAD\xE6\x96\x87.txt")), "gbk");
    platform::EntryStatus status = platform::GetEntryStatus(NativePath(gbkPath));
    EXPECT_EQ(status.kind, platform::EntryKind::File);
    EXPECT_EQ(status.size, 3u);
}

TEST(PlatformFile, EntryKindAndRegularFileSizeTellFilesFromEverythingElse) {
    testsupport::ScratchFolder dir;
    dir.Write("five.txt", "12345");
    dir.Write("empty", "");
    std::filesystem::create_directory(dir.Path("sub"));
    struct {
        std::string path;
        platform::EntryKind kind;
        std::uint64_t size;
        std::optional<std::uint64_t> regularSize;
    } cases[] = {
        {dir.Path("five.txt"), platform::EntryKind::File, 5, 5u},
        {dir.Path("empty"), platform::EntryKind::File, 0, 0u},
        {dir.Path("sub"), platform::EntryKind::Folder, 0, {}},
        {kDevice, platform::EntryKind::Other, 0, {}},
        {dir.Path("missing"), platform::EntryKind::Missing, 0, {}},
        {"", platform::EntryKind::Missing, 0, {}},
    };
    for (const auto &c : cases) {
        platform::EntryStatus status = platform::GetEntryStatus(c.path);
        EXPECT_EQ(status.kind, c.kind) << c.path;
        EXPECT_EQ(status.size, c.size) << c.path;
        EXPECT_EQ(platform::RegularFileSize(c.path), c.regularSize) << c.path;
    }
}

}  // namespace
