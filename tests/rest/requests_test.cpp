// What each request member hands to the front: verb, exact address, body
// and content type.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/io_pool.h"
#include "support/opened_file.h"
#include "support/scratch_folder.h"
#include "tests/rest/results.h"

namespace {

using testsupport::OpenedFile;

const std::string kBucketHost = "https://photos.oss-cn-hangzhou.aliyuncs.com";

// A scratch folder holding the local files that uploads read.
class LocalFiles {
public:
    LocalFiles() {
        scratch_.Write("sub/a.txt", "alpha");
        scratch_.Write("big.bin", "0123456789");
        // A file whose name reads as a Windows path (on Linux one name).
        scratch_.Write("win\\sub\\a.txt", "alpha");
    }
    const std::string &root() const { return scratch_.path(); }
    void Write(const std::string &relative, const std::string &text) const {
        scratch_.Write(relative, text);
    }

private:
    testsupport::ScratchFolder scratch_;
};

struct RequestCase {
    const char *name;
    std::function<void(COssApi &, const LocalFiles &, ResultCallback)> send;
    std::string method;
    std::string address;  // after kBucketHost unless it starts with "https://"
    std::function<std::string(const LocalFiles &)> bodyOrFile;
    std::string contentType;
    bool isData;
    std::uint64_t offset;
    std::uint64_t length;
};

std::function<std::string(const LocalFiles &)> Text(const std::string &text) {
    return [text](const LocalFiles &) { return text; };
}

std::function<std::string(const LocalFiles &)> File(const std::string &relative) {
    return [relative](const LocalFiles &files) { return files.root() + relative; };
}

const std::uint64_t kFiveGiB = 5ull << 30;

const std::vector<RequestCase> &Cases() {
    static const std::vector<RequestCase> cases = {
        {"BucketListGoesToTheEndpointItself",
         [](COssApi &api, const LocalFiles &, ResultCallback cb) { api.ListBuckets(cb); }, "GET",
         "https://oss-cn-hangzhou.aliyuncs.com", Text(""), "", false, 0, 0},
        {"FirstPageCarriesEmptyPrefixAndDelimiterButNoMarker",
         [](COssApi &api, const LocalFiles &, ResultCallback cb) {
             api.ListObjects("photos", cb, "", "", "", "100", nullptr);
         },
         "GET", "/?max-keys=100&prefix=&delimiter=", Text(""), "", false, 0, 0},
        {"MarkerFollowsTheDelimiter",
         [](COssApi &api, const LocalFiles &, ResultCallback cb) {
             api.ListObjects("photos", cb, "", "", "2019/b.jpg", "100", nullptr);
         },
         "GET", "/?max-keys=100&prefix=&delimiter=&marker=2019%2Fb.jpg", Text(""), "", false, 0, 0},
        {"FolderPrefixAndDelimiterAreEncodedInTheQuery",
         [](COssApi &api, const LocalFiles &, ResultCallback cb) {
             api.ListObjects("photos", cb, "2019/", "/", "", "100", nullptr);
         },
         "GET", "/?max-keys=100&prefix=2019%2F&delimiter=%2F", Text(""), "", false, 0, 0},
        {"NonAsciiPrefixTravelsAsUtf8",
         // "中文/"
         [](COssApi &api, const LocalFiles &, ResultCallback cb) {
             api.ListObjects("photos", cb, "\xd6\xd0\xce\xc4/", "/", "", "100", nullptr);
         },
         "GET", "/?max-keys=100&prefix=%E4%B8%AD%E6%96%87%2F&delimiter=%2F", Text(""), "", false, 0,
         0},
        {"SpecialCharactersCannotSplitTheQuery",
         [](COssApi &api, const LocalFiles &, ResultCallback cb) {
             api.ListObjects("photos", cb, "a b#c?d&e=f%g+h", "/", "x&marker=y", "100", nullptr);
         },
         "GET",
         "/?max-keys=100&prefix=a%20b%23c%3Fd%26e%3Df%25g%2Bh&delimiter=%2F&marker=x%26marker%3Dy",
         Text(""), "", false, 0, 0},
        {"PutTakesTheKeyFromAWindowsStylePath",
         [](COssApi &api, const LocalFiles &files, ResultCallback cb) {
             api.PutObject("photos", OpenedFile(files.root() + "/win\\sub\\a.txt"), "", cb);
         },
         "PUT", "/a.txt", File("/win\\sub\\a.txt"), "text/plain", false, 0, 0},
        {"PutKeepsFoldersAndEncodesTheRestOfTheKey",
         // "报告 1+2#?&%.txt" under "docs/"
         [](COssApi &api, const LocalFiles &files, ResultCallback cb) {
             api.PutObject("photos", OpenedFile(files.root() + "/big.bin"),
                           "docs/\xb1\xa8\xb8\xe6 1+2#?&%.txt", cb);
         },
         "PUT", "/docs/%E6%8A%A5%E5%91%8A%201%2B2%23%3F%26%25.txt", File("/big.bin"),
         "application/octet-stream", false, 0, 0},
        {"UploadStartHasNoBody",
         [](COssApi &api, const LocalFiles &, ResultCallback cb) {
             api.InitiateMultipartUpload("photos", "big/film one.mp4", cb);
         },
         "POST", "/big/film%20one.mp4?uploads", Text(""), "", true, 0, 0},
        {"FirstPartIsNumberOneAndOffsetsKeep64Bits",
         [](COssApi &api, const LocalFiles &files, ResultCallback cb) {
             api.UploadPart("photos", "big\\film.mp4", OpenedFile(files.root() + "/big.bin"),
                            "0A+B/C=", 0, kFiveGiB, 1048576, cb);
         },
         "PUT", "/big/film.mp4?partNumber=1&uploadId=0A%2BB%2FC%3D", File("/big.bin"), "", false,
         kFiveGiB, 1048576},
        {"LaterPartsCountOnFromTheirIndex",
         [](COssApi &api, const LocalFiles &files, ResultCallback cb) {
             api.UploadPart("photos", "film.mp4", OpenedFile(files.root() + "/big.bin"), "up1", 41,
                            41 * 1048576ull, 0, cb);
         },
         "PUT", "/film.mp4?partNumber=42&uploadId=up1", File("/big.bin"), "", false,
         41 * 1048576ull, 0},
        {"CompletionListsBareETagsInPartOrder",
         [](COssApi &api, const LocalFiles &, ResultCallback cb) {
             api.CompleteMultipartUpload("photos", "big/film.mp4", "up+1", {"\"5B3F\"", "\"9C0D\""},
                                         cb);
         },
         "POST", "/big/film.mp4?uploadId=up%2B1",
         Text("<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>5B3F</ETag></Part>"
              "<Part><PartNumber>2</PartNumber><ETag>9C0D</ETag></Part>"
              "</CompleteMultipartUpload>"),
         "", true, 0, 0},
        {"DeleteBodyEscapesKeysAndIsUtf8",
         // "照片&<1>.jpg" and "it's \"x\""
         [](COssApi &api, const LocalFiles &, ResultCallback cb) {
             api.DeleteMultipleObjects("photos", {"\xd5\xd5\xc6\xac&<1>.jpg", "it's \"x\""}, cb);
         },
         "POST", "/?delete",
         Text("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Delete><Quiet>true</Quiet> "
              "<Object><Key>\xe7\x85\xa7\xe7\x89\x87&amp;&lt;1&gt;.jpg</Key></Object>"
              "<Object><Key>it&apos;s &quot;x&quot;</Key></Object></Delete>"),
         "", true, 0, 0},
        {"EmptyDeleteListStillSendsTheFrame",
         [](COssApi &api, const LocalFiles &, ResultCallback cb) {
             api.DeleteMultipleObjects("photos", {}, cb);
         },
         "POST", "/?delete",
         Text("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Delete><Quiet>true</Quiet> </Delete>"),
         "", true, 0, 0},
    };
    return cases;
}

TEST(RequestCatalogue, EachMemberSendsItsExactRequest) {
    LocalFiles files;
    for (const RequestCase &c : Cases()) {
        SCOPED_TRACE(c.name);
        FakeClient client;
        Results results;
        c.send(*client.api, files, results.Plain());
        ASSERT_EQ(client.front->sent.size(), 1u);
        const FakeHttp::Sent &sent = client.front->sent[0];
        std::string address =
            c.address.rfind("https://", 0) == 0 ? c.address : kBucketHost + c.address;
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.address, address);
        EXPECT_EQ(sent.bodyOrFile, c.bodyOrFile(files));
        EXPECT_EQ(sent.contentType, c.contentType);
        EXPECT_EQ(sent.isData, c.isData);
        EXPECT_EQ(sent.offset, c.offset);
        EXPECT_EQ(sent.length, c.length);
        EXPECT_TRUE(results.calls.empty()) << "nothing is reported before the answer";
    }
}

TEST(RequestCatalogue, PutOfABareFileNameUsesTheWholeNameAsKey) {
    LocalFiles files;
    files.Write("pdf", "%PDF");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(files.root());
    FakeClient client;
    Results results;
    client.api->PutObject("photos", OpenedFile("pdf"), "", results.Plain());
    std::filesystem::current_path(previous);

    ASSERT_EQ(client.front->sent.size(), 1u);
    EXPECT_EQ(client.front->sent[0].address, kBucketHost + "/pdf");
    EXPECT_EQ(client.front->sent[0].bodyOrFile, "pdf");
    EXPECT_EQ(client.front->sent[0].contentType, "application/pdf");
}

}  // namespace
