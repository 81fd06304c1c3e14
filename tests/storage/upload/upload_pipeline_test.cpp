// The file side of an upload, through the exports: the existence check, the
// single-file task and the host codes.
#include <sys/stat.h>

#include "ossbridge.h"
#include "storage/upload/upload_fixture.h"

namespace upload_test {
namespace {

using Pipeline = UploadTest;

TEST_F(Pipeline, SmallFileGoesByOnePutAndReportsStartProgressStored) {
    struct Case {
        std::uint64_t size;
        int sizeMiB;
    };
    for (const Case &c : {Case{0, 0}, Case{1, 0}, Case{1048575, 0}, Case{1048576, 1}}) {
        SCOPED_TRACE(c.size);
        Begin(Mode::Inline);
        std::string path = MakeFile("small.bin", c.size);
        ASSERT_EQ(Upload(path, "small.bin"), 0);

        EXPECT_EQ(HostLog::Events(), (std::vector<HostEvent>{Call(0, 0, 10), Call(0, c.sizeMiB, 4),
                                                             Call(0, c.sizeMiB, 0)}));
        std::vector<Request> sent = storage().Requests();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].kind, "list");
        EXPECT_EQ(sent[0].bucket, "bkt");
        EXPECT_EQ(sent[0].prefix, "docs/");
        EXPECT_EQ(sent[1].kind, "put");
        EXPECT_EQ(sent[1].key, "docs/small.bin");
        EXPECT_EQ(sent[1].localPath, path);
        EXPECT_GE(sent[1].worker, 0) << "a file goes through its slot's worker client";
        // The final code cleared the flag: the next upload is accepted.
        EXPECT_EQ(Upload(path, "again.bin"), 0);
    }
}

TEST_F(Pipeline, NameWithSpaceAndPlusIsStoredWithDashes) {
    std::string path = MakeFile("a b+c.txt", 10);
    ASSERT_EQ(Upload(path, "a b+c.txt"), 0);
    std::vector<Request> puts = storage().Requests("put");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].key, "docs/a-b-c.txt");
    EXPECT_EQ(HostLog::Codes(), (std::vector<int>{10, 4, 0}));
}

TEST_F(Pipeline, ExistingNameInTheFolderStopsWithElevenOnly) {
    struct Case {
        std::vector<std::string> keys;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {{"docs/other.txt", "docs/notes.txt"}, {11}},
        {{"notes.txt"}, {11}},
        // Compared exactly: case and a longer name differ.
        {{"docs/Notes.txt", "docs/notes.txt.bak"}, {10, 4, 0}},
        // A folder marker has an empty last part and never matches.
        {{"docs/notes.txt/"}, {10, 4, 0}},
        {{}, {10, 4, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.keys));
        Begin(Mode::Inline);
        // The folder's listing hands over exactly these keys.
        storage().SetAnswerHook([keys = c.keys](const Request &r) -> Reply {
            if (r.kind == "list") return StorageAnswer{200, "", keys};
            return kFromStore;
        });
        std::string path = MakeFile("notes.txt", 5);
        ASSERT_EQ(Upload(path, "notes.txt"), 0);
        EXPECT_EQ(HostLog::Codes(), c.codes);
        EXPECT_EQ(storage().Requests("put").size(), c.codes.size() == 1 ? 0u : 1u);
        EXPECT_EQ(Upload(path, "notes.txt"), 0) << "the flag is cleared";
    }
}

TEST_F(Pipeline, FailedListingReportsThreeAndSendsNothing) {
    struct Case {
        int code;
        bool withList;
    };
    for (const Case &c : {Case{403, true}, Case{-1, false}, Case{500, true}, Case{200, false}}) {
        SCOPED_TRACE(c.code);
        Begin(Mode::Inline);
        // Every request is refused; the listing hands over an empty list or none.
        storage().SetAnswerHook([c](const Request &) -> Reply {
            return StorageAnswer{
                c.code, "refused",
                c.withList ? std::optional<std::vector<std::string>>(std::vector<std::string>())
                           : std::nullopt};
        });
        std::string path = MakeFile("f.txt", 5);
        ASSERT_EQ(Upload(path, "f.txt"), 0);
        EXPECT_EQ(HostLog::Events(), (std::vector<HostEvent>{Call(0, 0, 3)}));
        EXPECT_EQ(storage().Requests().size(), 1u);
        EXPECT_EQ(Upload(path, "f.txt"), 0) << "the flag is cleared";
    }
}

TEST_F(Pipeline, PathThatIsNeitherFileNorFolderReportsThreeAfterTen) {
    std::string fifo = dir_ + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string &path : {dir_ + "/missing.txt", fifo}) {
        SCOPED_TRACE(path);
        Begin(Mode::Inline);
        ASSERT_EQ(Upload(path, "x.txt"), 0);
        EXPECT_EQ(HostLog::Events(), (std::vector<HostEvent>{Call(0, 0, 10), Call(0, 0, 3)}));
        EXPECT_EQ(storage().Requests().size(), 1u) << "only the listing";
        EXPECT_EQ(Upload(path, "x.txt"), 0) << "the flag is cleared";
    }
}

TEST_F(Pipeline, WithoutCallbackNothingIsReportedAndTheFlagStays) {
    std::string path = MakeFile("f.txt", 5);
    ASSERT_EQ(UpLoadOssFile("bkt", "docs/", path.c_str(), "f.txt", 1, 2, nullptr), 0);
    EXPECT_EQ(storage().Requests().size(), 1u) << "the listing, and nothing after it";
    EXPECT_EQ(Upload(path, "f.txt"), 12);
    ASSERT_EQ(ReSetOssWork(), 0);
    EXPECT_EQ(Upload(path, "f.txt"), 0);
}

TEST_F(Pipeline, FinalCodeArrivesWithTheFlagClearedSoTheHostMayUploadAgainFromIt) {
    static std::string nextPath;
    nextPath = MakeFile("next.txt", 3);
    std::string path = MakeFile("first.txt", 3);
    UploadCallback again = [](int u1, int u2, int parts, int size, int code) {
        HostLog::OnUpload(u1, u2, parts, size, code);
        if (code == 0 && u1 == kUser1) {
            EXPECT_EQ(UpLoadOssFile("bkt", "docs/", nextPath.c_str(), "next.txt", 70, 80,
                                    &HostLog::OnUpload),
                      0);
        }
    };
    ASSERT_EQ(UpLoadOssFile("bkt", "docs/", path.c_str(), "first.txt", kUser1, kUser2, again), 0);
    EXPECT_EQ(HostLog::Events(),
              (std::vector<HostEvent>{Call(0, 0, 10), Call(0, 0, 4), Call(0, 0, 0),
                                      UploadCall(70, 80, 0, 0, 10), UploadCall(70, 80, 0, 0, 4),
                                      UploadCall(70, 80, 0, 0, 0)}));
}

}  // namespace
}  // namespace upload_test
