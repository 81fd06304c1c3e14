// Uploads through the exports against the local storage service, over
// HTTPS: the stored bytes are compared with the local files.
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>

#include "ossbridge.h"
#include "storage/upload/upload_fixture.h"
#include "support/logged_in_test.h"

namespace upload_test {
namespace {

constexpr std::uint64_t MiB = 1048576;
const char kBucket[] = "upbkt";

std::string Md5Hex(const std::string &bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

class UploadE2e : public ossbridge_e2e::LoggedInTest {
protected:
    // A file of pseudo-random bytes; returns its path, keeps its bytes.
    std::string MakeFile(const std::string &relative, std::uint64_t size) {
        std::mt19937 random(static_cast<unsigned>(size + relative.size()));
        std::string bytes(size, '\0');
        for (char &c : bytes) c = static_cast<char>(random());
        std::string path = scratch().Write(relative, bytes);
        contents_[path] = bytes;
        return path;
    }

    int Upload(const std::string &path, const std::string &name, const std::string &prefix,
               UploadCallback cb = &HostLog::OnUpload) {
        return UpLoadOssFile(kBucket, prefix.c_str(), path.c_str(), name.c_str(), kUser1, kUser2,
                             cb);
    }

    void ExpectStored(const std::string &key, const std::string &path) {
        std::optional<std::string> stored = service().GetObject(kBucket, key);
        ASSERT_TRUE(stored.has_value()) << key;
        EXPECT_EQ(stored->size(), contents_[path].size()) << key;
        EXPECT_EQ(Md5Hex(*stored), Md5Hex(contents_[path])) << key;
    }

    const std::string dir_ = scratch().path();
    std::map<std::string, std::string> contents_;
};

TEST_F(UploadE2e, SmallFileIsStoredWithItsBytesAndMd5) {
    std::string path = MakeFile("note.txt", 1000);
    ASSERT_EQ(Upload(path, "note.txt", "docs/"), 0);
    ASSERT_TRUE(HostLog::WaitForCode(0));
    ASSERT_TRUE(WaitQuiet());
    EXPECT_EQ(HostLog::Events(),
              (std::vector<HostEvent>{Call(0, 0, 10), Call(0, 0, 4), Call(0, 0, 0)}));
    ExpectStored("docs/note.txt", path);
    auto stat = service().StatObject(kBucket, "docs/note.txt");
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->second, "\"" + Md5Hex(contents_[path]) + "\"");
}

TEST_F(UploadE2e, MultipartFileIsAssembledInPartOrder) {
    std::string path = MakeFile("big.bin", 7 * MiB / 2);
    ASSERT_EQ(Upload(path, "big.bin", "docs/"), 0);
    ASSERT_TRUE(HostLog::WaitForCode(0));
    ASSERT_TRUE(WaitQuiet());
    std::vector<HostEvent> expected{Call(0, 0, 10), Call(0, 3, 4)};
    for (int k = 0; k < 4; ++k) expected.push_back(Call(k, 3, 4));
    expected.push_back(Call(4, 3, 0));
    EXPECT_EQ(HostLog::Events(), expected);
    ExpectStored("docs/big.bin", path);
    auto stat = service().StatObject(kBucket, "docs/big.bin");
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->second.substr(stat->second.size() - 3), "-4\"") << stat->second;
}

TEST_F(UploadE2e, FolderTreeIsStoredUnderTheChosenFolderName) {
    std::vector<std::pair<std::string, std::string>> files = {
        {"backup/photos/big.bin", MakeFile("photos/big.bin", MiB + 1)},
        {"backup/photos/a.jpg", MakeFile("photos/a.jpg", 2000)},
        {"backup/photos/2020/b.jpg", MakeFile("photos/2020/b.jpg", 3000)},
        {"backup/photos/2020/deep/c.txt", MakeFile("photos/2020/deep/c.txt", 1)},
        {"backup/photos/empty.txt", MakeFile("photos/empty.txt", 0)},
        {"backup/photos/d.txt", MakeFile("photos/d.txt", MiB)},
        {"backup/photos/e.txt", MakeFile("photos/e.txt", 10)},
    };
    ASSERT_EQ(Upload(dir_ + "/photos", "photos", "backup/"), 0);
    // The folder upload reports nothing after its start: once no exchange
    // is left, it has ended.
    ASSERT_TRUE(WaitQuiet());
    std::vector<std::string> keys = service().Keys(kBucket);
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> expected;
    for (const auto &f : files) expected.push_back(f.first);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    for (const auto &f : files) ExpectStored(f.first, f.second);
    EXPECT_EQ(HostLog::Codes(), (std::vector<int>{10}));
}

TEST_F(UploadE2e, PartsRefusedEveryTimeEndInAWholeFilePut) {
    ossbridge_e2e::FaultRule parts;
    parts.method = "PUT";
    parts.path = "/docs/big.bin";
    parts.sub = "partNumber";
    parts.times = 0;
    parts.status = 500;
    ASSERT_TRUE(service().AddFault(parts));
    std::string path = MakeFile("big.bin", 2 * MiB + 5);
    ASSERT_EQ(Upload(path, "big.bin", "docs/"), 0);
    ASSERT_TRUE(HostLog::WaitForCode(0));
    ASSERT_TRUE(WaitQuiet());
    EXPECT_EQ(HostLog::Events().back(), Call(0, 2, 0));
    ExpectStored("docs/big.bin", path);
    int partRequests = 0;
    for (const auto &r : service().Requests()) {
        partRequests += r.target.find("partNumber=") != std::string::npos;
    }
    EXPECT_EQ(partRequests, 3 * 4) << "every part tried four times";
}

// The file being rewritten in place: the host rewrites it on a callback.
struct InPlaceRewrite {
    std::string path;
    std::string bytes;
    bool done = false;
};
InPlaceRewrite *rewrite = nullptr;

// Regression: a file written in place during its multipart upload (same
// inode, same size, as dd conv=notrunc writes) was completed from the old
// file's first parts and the new file's last ones, reported stored. The
// change of its modification time now fails the upload before completion,
// and the file is sent again whole, all new.
TEST_F(UploadE2e, FileRewrittenInPlaceDuringItsPartsIsSentAgainWholeFromTheNewBytes) {
    const std::uint64_t size = 8 * MiB;
    std::string path = MakeFile("big.bin", size);
    // Made long before the upload, as files are: the rewrite cannot share
    // its modification time on a clock of coarse ticks.
    const std::filesystem::path native(path);
    std::filesystem::last_write_time(
        native, std::filesystem::last_write_time(native) - std::chrono::hours(24 * 365));
    InPlaceRewrite state{path, std::string(size, '\0')};
    std::mt19937 random(99);
    for (char &c : state.bytes) c = static_cast<char>(random());
    rewrite = &state;
    // After two parts are stored with the old bytes.
    UploadCallback rewriteOnSecondPart = [](int u1, int u2, int parts, int sizeMiB, int code) {
        HostLog::OnUpload(u1, u2, parts, sizeMiB, code);
        if (code != 4 || parts != 1 || rewrite->done) return;
        rewrite->done = true;
        int fd = ::open(rewrite->path.c_str(), O_WRONLY);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::pwrite(fd, rewrite->bytes.data(), rewrite->bytes.size(), 0),
                  static_cast<ssize_t>(rewrite->bytes.size()));
        ::close(fd);
    };
    ASSERT_EQ(Upload(path, "big.bin", "docs/", rewriteOnSecondPart), 0);
    ASSERT_TRUE(HostLog::WaitForCode(0));
    ASSERT_TRUE(WaitQuiet());
    rewrite = nullptr;
    EXPECT_TRUE(state.done);
    contents_[path] = state.bytes;
    ExpectStored("docs/big.bin", path);
    int wholePuts = 0;
    for (const auto &r : service().Requests()) {
        wholePuts += r.method == "PUT" && r.target.find('?') == std::string::npos;
    }
    EXPECT_EQ(wholePuts, 1);
}

TEST_F(UploadE2e, ExistingNameIsReportedAndNotOverwritten) {
    ASSERT_TRUE(service().PutObject(kBucket, "docs/note.txt", "kept"));
    std::string path = MakeFile("note.txt", 100);
    ASSERT_EQ(Upload(path, "note.txt", "docs/"), 0);
    ASSERT_TRUE(HostLog::WaitForCode(11));
    ASSERT_TRUE(WaitQuiet());
    EXPECT_EQ(HostLog::Events(), (std::vector<HostEvent>{Call(0, 0, 11)}));
    EXPECT_EQ(service().GetObject(kBucket, "docs/note.txt"), std::optional<std::string>("kept"));
}

TEST_F(UploadE2e, SubFolderOfTheSameNameDoesNotBlockTheUpload) {
    ASSERT_TRUE(service().PutObject(kBucket, "docs/note.txt/inner.txt", "inner"));
    std::string path = MakeFile("note.txt", 100);
    ASSERT_EQ(Upload(path, "note.txt", "docs/"), 0);
    ASSERT_TRUE(HostLog::WaitForCode(0));
    ASSERT_TRUE(WaitQuiet());
    EXPECT_EQ(HostLog::Codes(), (std::vector<int>{10, 4, 0}));
    ExpectStored("docs/note.txt", path);
}

TEST_F(UploadE2e, StopFromTheHostEndsTheUploadWithThirteenAndStoresNothing) {
    // The host stops on the first progress call: the parts in flight finish,
    // nothing more is sent.
    UploadCallback stopOnProgress = [](int u1, int u2, int parts, int size, int code) {
        HostLog::OnUpload(u1, u2, parts, size, code);
        if (code == 4) StopOssActive();
    };
    std::string path = MakeFile("big.bin", 10 * MiB);
    ASSERT_EQ(Upload(path, "big.bin", "docs/", stopOnProgress), 0);
    ASSERT_TRUE(HostLog::WaitForCode(13));
    ASSERT_TRUE(WaitQuiet());
    std::vector<int> codes = HostLog::Codes();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 13), 1);
    EXPECT_EQ(codes.front(), 10);

    // A new upload is accepted at once and its multipart run goes through.
    HostLog::Clear();
    std::string next = MakeFile("next.bin", 3 * MiB);
    ASSERT_EQ(Upload(next, "next.bin", "docs/"), 0);
    ASSERT_TRUE(HostLog::WaitForCode(0));
    ASSERT_TRUE(WaitQuiet());
    ExpectStored("docs/next.bin", next);
    EXPECT_FALSE(service().StatObject(kBucket, "docs/big.bin").has_value());
}

}  // namespace
}  // namespace upload_test
