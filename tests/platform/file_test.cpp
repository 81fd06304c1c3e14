#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Entries of every kind a local path may name, in a scratch folder.
class Entries : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ossbridge-platform-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        std::ofstream(root_ / "file", std::ios::binary) << "twelve bytes";
        std::ofstream(root_ / "empty", std::ios::binary);
        fs::create_directory(root_ / "folder");
        ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
        fs::create_symlink(root_ / "file", root_ / "link");
        fs::create_symlink(root_ / "gone", root_ / "dangling");
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::string Path(const std::string &name) const { return (root_ / name).string(); }

    fs::path root_;
};

TEST_F(Entries, RegularFileSizeOnlyForRegularFiles) {
    struct Case {
        const char *name;
        std::optional<std::uint64_t> size;
    } cases[] = {
        {"file", 12u},
        {"empty", 0u},
        {"link", 12u},
        {"missing", {}},
        {"folder", {}},
        {"dangling", {}},
        // A pipe without writer: opening it for reading would wait forever.
        {"pipe", {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(platform::RegularFileSize(Path(c.name)), c.size) << c.name;
    }
    EXPECT_EQ(platform::RegularFileSize(""), std::nullopt);
}

TEST_F(Entries, IdentityFollowsTheFileNotItsName) {
    std::optional<platform::FileIdentity> file = platform::RegularFileIdentity(Path("file"));
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->size, 12u);
    EXPECT_EQ(platform::RegularFileIdentity(Path("link")), file);
    ASSERT_EQ(::link(Path("file").c_str(), Path("hard").c_str()), 0);
    // A new name changes the file's change time, not which file it is.
    file = platform::RegularFileIdentity(Path("file"));
    EXPECT_EQ(platform::RegularFileIdentity(Path("hard")), file);
    EXPECT_EQ(platform::RegularFileIdentity(Path("pipe")), std::nullopt);

    // Saved as editors save: a new file renamed over the name.
    std::ofstream(root_ / "fresh", std::ios::binary) << "twelve bytes";
    fs::rename(root_ / "fresh", root_ / "file");
    std::optional<platform::FileIdentity> replaced = platform::RegularFileIdentity(Path("file"));
    ASSERT_TRUE(replaced.has_value());
    EXPECT_NE(*replaced, *file);
    // Written in place it stays the same file, with its new size.
    std::ofstream(root_ / "file", std::ios::binary | std::ios::app) << "!";
    std::optional<platform::FileIdentity> grown = platform::RegularFileIdentity(Path("file"));
    ASSERT_TRUE(grown.has_value());
    EXPECT_EQ(grown->inode, replaced->inode);
    EXPECT_EQ(grown->size, 13u);
}

// Emptying an empty file would still count as a truncation (and make ext4
// flush the file when it is closed): an empty file is opened as it is, and
// keeps its modification time.
TEST_F(Entries, WriteTruncateLeavesAnEmptyFileAsItIs) {
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("empty").c_str(), old, 0), 0);
    platform::File file;
    ASSERT_TRUE(file.Open(Path("empty"), platform::File::Mode::WriteTruncate));
    file.Close();
    struct stat st {};
    ASSERT_EQ(::stat(Path("empty").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, old[1].tv_sec);
    EXPECT_EQ(st.st_size, 0);
}

}  // namespace
