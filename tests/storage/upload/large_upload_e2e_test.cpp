// Files at the service's size limits against the local service: sparse
// files of several GiB over its discard storage, which keeps sizes and
// digests only. What was sent is read from the service's request log.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "ossbridge.h"
#include "storage/oss_file_opr.h"
#include "storage/upload/upload_fixture.h"
#include "support/logged_in_test.h"

namespace upload_test {
namespace {

constexpr std::uint64_t MiB = 1048576;
constexpr std::uint64_t GiB = 1024 * MiB;
const char kBucket[] = "bigbkt";
// Gigabytes go through TLS and two digests each way; a sanitizer build
// takes a few times longer. The bound only keeps a broken flow from hanging.
constexpr std::chrono::seconds kLargeBound{800};

// The value of a query parameter of a logged target, "" when absent.
std::string Query(const ossbridge_e2e::LoggedRequest &r, const std::string &name) {
    std::string::size_type q = r.target.find('?');
    if (q == std::string::npos) return "";
    std::string query = "&" + r.target.substr(q + 1);
    std::string::size_type at = query.find("&" + name + "=");
    if (at == std::string::npos) return query.find("&" + name) != std::string::npos ? "-" : "";
    at += name.size() + 2;
    return query.substr(at, query.find('&', at) - at);
}

// The requests of one object's upload, by kind.
struct Sent {
    int wholePuts = 0;
    std::vector<std::string> initiates;  // error code of each answer, "" for success
    std::vector<int> partNumbers;
    std::set<std::string> partUploadIds;
    std::set<std::uint64_t> partSizes;
    int completes = 0;
};

Sent SentFor(const std::vector<ossbridge_e2e::LoggedRequest> &log, const std::string &key) {
    Sent sent;
    for (const auto &r : log) {
        if (r.path != "/" + key) continue;
        if (r.method == "PUT" && Query(r, "partNumber").empty()) {
            ++sent.wholePuts;
        } else if (r.method == "PUT") {
            sent.partNumbers.push_back(std::stoi(Query(r, "partNumber")));
            sent.partUploadIds.insert(Query(r, "uploadId"));
            sent.partSizes.insert(r.body_size);
        } else if (r.method == "POST" && !Query(r, "uploads").empty()) {
            sent.initiates.push_back(r.code);
        } else if (r.method == "POST" && !Query(r, "uploadId").empty()) {
            ++sent.completes;
        }
    }
    return sent;
}

class LargeUploadE2e : public ossbridge_e2e::LoggedInTest {
protected:
    ossbridge_e2e::ServiceOptions Options() const override {
        ossbridge_e2e::ServiceOptions options = ossbridge_e2e::DefaultOptions();
        options.mode = ossbridge_e2e::StorageMode::kDiscard;
        return options;
    }

    int Upload(const std::string &path, const std::string &name) {
        return UpLoadOssFile(kBucket, "big/", path.c_str(), name.c_str(), kUser1, kUser2,
                             &HostLog::OnUpload);
    }

    // The final code of a single-file upload, once no exchange is left.
    int FinalCode() {
        std::vector<HostEvent> events = HostLog::WaitUntil(
            [](const std::vector<HostEvent> &e) {
                return !e.empty() && e.back().code != 4 && e.back().code != 10;
            },
            kLargeBound);
        EXPECT_TRUE(WaitQuiet(kLargeBound));
        return events.empty() ? -1 : events.back().code;
    }

    void ExpectSize(const std::string &key, std::uint64_t size, const std::string &etagEnd) {
        auto stat = service().StatObject(kBucket, key);
        ASSERT_TRUE(stat.has_value()) << key;
        EXPECT_EQ(stat->first, size) << key;
        EXPECT_EQ(stat->second.substr(stat->second.size() - etagEnd.size()), etagEnd)
            << stat->second;
    }

    testsupport::ScratchFolder &files() { return scratch(); }
};

TEST_F(LargeUploadE2e, TenAndAHalfGibibytesAreStoredInTwoMebibytePartsNumberedOneToFiveThousand) {
    const std::uint64_t size = 21 * GiB / 2;
    std::string path = files().Sized("huge.bin", size);
    ASSERT_EQ(Upload(path, "huge.bin"), 0);
    ASSERT_EQ(FinalCode(), 0);
    EXPECT_EQ(HostLog::Events().back(), Call(5376, 10752, 0));
    ExpectSize("big/huge.bin", size, "-5376\"");

    Sent sent = SentFor(service().Requests(), "big/huge.bin");
    EXPECT_EQ(sent.wholePuts, 0);
    EXPECT_EQ(sent.initiates, std::vector<std::string>{""});
    EXPECT_EQ(sent.completes, 1);
    ASSERT_EQ(sent.partNumbers.size(), 5376u);
    std::sort(sent.partNumbers.begin(), sent.partNumbers.end());
    for (std::size_t k = 0; k < sent.partNumbers.size(); ++k) {
        ASSERT_EQ(sent.partNumbers[k], static_cast<int>(k) + 1);
    }
    EXPECT_EQ(sent.partSizes, std::set<std::uint64_t>{2 * MiB});
}

// The walk's order is the system's: the file that comes sixth, the second
// of slot 0, is the one made large.
TEST_F(LargeUploadE2e, SixGibibyteFileSecondInItsSlotOfAFolderUploadGoesInParts) {
    std::string root = files().MakeFolder("tree");
    for (int i = 0; i < 6; ++i) files().Write("tree/f" + std::to_string(i), "ten bytes!");
    std::vector<std::string> walk;
    COssFileOpr::ListFiles(root, walk);
    ASSERT_EQ(walk.size(), 6u);
    ASSERT_EQ(truncate(walk[5].c_str(), static_cast<off_t>(6 * GiB)), 0);
    const std::string key = "big/tree/" + walk[5].substr(walk[5].rfind('/') + 1);

    ASSERT_EQ(Upload(root, "tree"), 0);
    // A folder upload reports its start only: once no exchange is left, it
    // has ended.
    ASSERT_TRUE(HostLog::WaitForCode(10));
    ASSERT_TRUE(WaitQuiet(kLargeBound));
    EXPECT_EQ(HostLog::Codes(), std::vector<int>{10});
    ExpectSize(key, 6 * GiB, "-6144\"");
    EXPECT_EQ(service().Keys(kBucket).size(), 6u);

    Sent sent = SentFor(service().Requests(), key);
    EXPECT_EQ(sent.wholePuts, 0);
    EXPECT_EQ(sent.initiates, std::vector<std::string>{""});
    EXPECT_EQ(sent.partNumbers.size(), 6144u);
    EXPECT_EQ(sent.completes, 1);
}

TEST_F(LargeUploadE2e, FailedInitiateOfAFileAboveFiveGibibytesIsRetriedAsANewMultipartUpload) {
    ossbridge_e2e::FaultRule initiate;
    initiate.method = "POST";
    initiate.path = "/big/five.bin";
    initiate.sub = "uploads";
    initiate.status = 503;
    initiate.code = "ServiceUnavailable";
    ASSERT_TRUE(service().AddFault(initiate));
    const std::uint64_t size = 5 * GiB + MiB;
    std::string path = files().Sized("five.bin", size);
    ASSERT_EQ(Upload(path, "five.bin"), 0);
    ASSERT_EQ(FinalCode(), 0);
    EXPECT_EQ(HostLog::Events().back(), Call(5121, 5121, 0));
    ExpectSize("big/five.bin", size, "-5121\"");

    Sent sent = SentFor(service().Requests(), "big/five.bin");
    EXPECT_EQ(sent.wholePuts, 0);
    EXPECT_EQ(sent.initiates, (std::vector<std::string>{"ServiceUnavailable", ""}));
    EXPECT_EQ(sent.partNumbers.size(), 5121u);
    EXPECT_EQ(sent.partUploadIds.size(), 1u);
    EXPECT_EQ(sent.completes, 1);
}

}  // namespace
}  // namespace upload_test
