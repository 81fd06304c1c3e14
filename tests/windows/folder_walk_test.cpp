// The folder walk of a folder upload on Windows: Boost.Filesystem's paths
// there are UTF-16, narrowed to the ANSI code page (936) for the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/strings.h"
#include "storage/oss_file_opr.h"
#include "support/scratch_folder.h"

namespace {

// The walk's paths with "/" for every separator, sorted.
std::vector<std::string> Walk(const std::string &root) {
    std::vector<std::string> found;
    COssFileOpr::ListFiles(root, found);
    for (std::string &path : found) path = ReplaceAll(path, "\\", "/");
    std::sort(found.begin(), found.end());
    return found;
}

TEST(WindowsFolderWalk, FindsEveryFileBelowWithItsGbkName) {
    testsupport::ScratchFolder dir;
    // 照片/冬天.txt below the root; the empty folder holds nothing.
    dir.Write("tree/top.txt", "1");
    dir.Write("tree/\xe7\x85\xa7\xe7\x89\x87/\xe5\x86\xac\xe5\xa4\xa9.txt", "22");
    dir.Write("tree/sub/deeper/leaf.bin", "333");
    dir.MakeFolder("tree/empty");
    const std::string root = dir.path() + "/tree";
    const std::vector<std::string> expected = {
        root + "/sub/deeper/leaf.bin",
        root + "/top.txt",
        root + "/\xd5\xd5\xc6\xac/\xb6\xac\xcc\xec.txt",
    };
    EXPECT_EQ(Walk(root), expected);
    // The form a Windows host passes: backslashes throughout.
    EXPECT_EQ(Walk(ReplaceAll(root, "/", "\\")), expected);
}

TEST(WindowsFolderWalk, AMissingFolderOrAFileYieldsNothing) {
    testsupport::ScratchFolder dir;
    dir.Write("file.txt", "x");
    EXPECT_TRUE(Walk(dir.Path("missing")).empty());
    EXPECT_TRUE(Walk(dir.Path("file.txt")).empty());
}

}  // namespace
