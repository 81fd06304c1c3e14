// Folder uploads through the exports: the walk and the object keys.
#include <algorithm>
#include <unistd.h>

#include "ossbridge.h"
#include "storage/oss_file_opr.h"
#include "storage/upload/upload_fixture.h"

namespace upload_test {
namespace {

using FolderUpload = UploadTest;

std::vector<std::pair<std::string, std::string>> KeysAndPaths(const ScriptedStorage &script) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Request &r : script.Requests("put")) out.emplace_back(r.key, r.localPath);
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(FolderUpload, KeysKeepTheChosenFolderNameAndStripItsParentOnce) {
    // The parent's own text reappears deeper in the tree: removing it
    // everywhere would give two files one key.
    std::string parentText = dir_.substr(1);  // dir_ without its leading "/"
    std::string root = MakeFolder("photos");
    std::string a = MakeFile("photos/a.jpg", 3);
    std::string b = MakeFile("photos/2020/b.jpg", 3);
    std::string deep = MakeFile("photos/" + parentText + "/d.jpg", 3);
    std::string flat = MakeFile("photos/d.jpg", 3);

    for (const std::string &chosen : {root, root + "/"}) {
        SCOPED_TRACE(chosen);
        Begin(Mode::Inline);
        ASSERT_EQ(Upload(chosen, "photos", "backup/"), 0);
        std::vector<std::pair<std::string, std::string>> expected = {
            {"backup/photos/" + parentText + "/d.jpg", deep},
            {"backup/photos/2020/b.jpg", b},
            {"backup/photos/a.jpg", a},
            {"backup/photos/d.jpg", flat},
        };
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(KeysAndPaths(storage()), expected);
        // A folder upload reports its start only, and keeps the flag.
        EXPECT_EQ(HostLog::Codes(), (std::vector<int>{10}));
        EXPECT_EQ(Upload(chosen, "photos"), 12);
    }
}

TEST_F(FolderUpload, NamesOnDiskAreUtf8AndKeysAndPathsAreGbk) {
    // 照片/冬天.txt on disk; the host and the keys speak GBK.
    MakeFile("\xe7\x85\xa7\xe7\x89\x87/\xe5\x86\xac\xe5\xa4\xa9.txt", 3);
    std::string gbkRoot = dir_ + "/\xd5\xd5\xc6\xac";
    ASSERT_EQ(Upload(gbkRoot, "\xd5\xd5\xc6\xac", "backup/"), 0);
    EXPECT_EQ(
        KeysAndPaths(storage()),
        (std::vector<std::pair<std::string, std::string>>{
            {"backup/\xd5\xd5\xc6\xac/\xb6\xac\xcc\xec.txt", gbkRoot + "/\xb6\xac\xcc\xec.txt"}}));
}

TEST_F(FolderUpload, WalkIsDepthFirstAndDoesNotEnterLinkedFolders) {
    std::string root = MakeFolder("tree");
    MakeFile("tree/top.txt", 1);
    MakeFile("tree/sub/inner.txt", 1);
    MakeFile("tree/sub/deeper/leaf.txt", 1);
    std::string outside = MakeFile("elsewhere/hidden.txt", 1);
    std::string linkedFile = MakeFile("tree/real.txt", 1);
    ASSERT_EQ(::symlink((dir_ + "/elsewhere").c_str(), (root + "/linked").c_str()), 0);
    ASSERT_EQ(::symlink(linkedFile.c_str(), (root + "/alias.txt").c_str()), 0);

    std::vector<std::string> found;
    COssFileOpr::ListFiles(root, found);
    std::vector<std::string> sorted = found;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{root + "/alias.txt", root + "/real.txt",
                                                root + "/sub/deeper/leaf.txt",
                                                root + "/sub/inner.txt", root + "/top.txt"}));
    // A sub-folder's whole tree comes before the rest of its parent's
    // entries: the sub/ paths are adjacent.
    auto first = std::find_if(found.begin(), found.end(), [&](const std::string &p) {
        return p.compare(0, root.size() + 5, root + "/sub/") == 0;
    });
    ASSERT_NE(first, found.end());
    ASSERT_LE(first + 2, found.end());
    EXPECT_EQ((first + 1)->compare(0, root.size() + 5, root + "/sub/"), 0);

    std::vector<std::string> none;
    COssFileOpr::ListFiles(dir_ + "/no-such-folder", none);
    EXPECT_TRUE(none.empty());
}

TEST_F(FolderUpload, SevenFilesShareFiveSlotsAndEveryFileIsSentOnce) {
    std::string root = MakeFolder("seven");
    for (int i = 0; i < 7; ++i) MakeFile("seven/f" + std::to_string(i) + ".txt", 10);
    ASSERT_EQ(Upload(root, "seven"), 0);
    std::vector<Request> puts = storage().Requests("put");
    ASSERT_EQ(puts.size(), 7u);
    EXPECT_EQ(storage().WorkersMade(), 5);
    EXPECT_EQ(storage().WorkersAlive(), 0);
    std::vector<std::string> keys;
    for (const Request &r : puts) keys.push_back(r.key);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::unique(keys.begin(), keys.end()), keys.end());
    EXPECT_EQ(HostLog::Codes(), (std::vector<int>{10}));
}

TEST_F(FolderUpload, EmptyFolderReportsStartAndSendsNothing) {
    std::string root = MakeFolder("empty");
    ASSERT_EQ(Upload(root, "empty"), 0);
    EXPECT_EQ(storage().Requests().size(), 1u);
    EXPECT_EQ(HostLog::Codes(), (std::vector<int>{10}));
}

}  // namespace
}  // namespace upload_test
