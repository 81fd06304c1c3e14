// Disk storage keeps bodies in files, discard storage only sizes and digests.
#include <gtest/gtest.h>

#include "support/service_test.h"
#include "tools/protocol_client.h"

namespace osslocal_test {
namespace {

using ossbridge_e2e::StorageMode;

class StorageModeTest : public ossbridge_e2e::LocalServiceTest,
                        public ::testing::WithParamInterface<StorageMode> {
protected:
    ossbridge_e2e::ServiceOptions Options() const override {
        ossbridge_e2e::ServiceOptions options;
        options.buckets = {"b"};
        options.public_read = {"b"};  // its objects are read unsigned here
        options.mode = GetParam();
        return options;
    }
    std::string Host() { return "b." + service().Endpoint(); }
    Reply Call(const std::string &method, const std::string &target, const std::string &body = {}) {
        return Send(method, Host(), target, body, Signed(method, "/b" + target, body));
    }
};

TEST_P(StorageModeTest, PutMultipartListAndDeleteKeepSizesAndETags) {
    const std::string part1(100 * 1024, '1'), part2 = "22";
    Reply put = Call("PUT", "/small.txt", "small body");
    ASSERT_EQ(put.status, 200) << put.body;
    Reply start = Call("POST", "/big.bin?uploads");
    std::string id = Element(start.body, "UploadId");
    Reply p1 = Call("PUT", "/big.bin?partNumber=1&uploadId=" + id, part1);
    Reply p2 = Call("PUT", "/big.bin?partNumber=2&uploadId=" + id, part2);
    auto bare = [](std::string etag) { return etag.substr(1, etag.size() - 2); };
    std::string complete = "<CompleteMultipartUpload><Part><PartNumber>1</PartNumber><ETag>" +
                           bare(p1.Header("etag")) +
                           "</ETag></Part><Part><PartNumber>2</PartNumber><ETag>" +
                           bare(p2.Header("etag")) + "</ETag></Part></CompleteMultipartUpload>";
    Reply done = Call("POST", "/big.bin?uploadId=" + id, complete);
    ASSERT_EQ(done.status, 200) << done.body;

    auto small = service().StatObject("b", "small.txt");
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->first, 10u);
    EXPECT_EQ(small->second, put.Header("etag"));
    auto big = service().StatObject("b", "big.bin");
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(big->first, part1.size() + part2.size());
    EXPECT_EQ(big->second.substr(big->second.size() - 3), "-2\"");

    Reply listing = Call("GET", "/");
    EXPECT_EQ(Elements(listing.body, "Size"), (std::vector<std::string>{"102402", "10"}));
    Reply head = Send("HEAD", Host(), "/big.bin");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("content-length"), "102402");

    Reply get = Send("GET", Host(), "/big.bin");
    if (GetParam() == StorageMode::kDiscard) {
        EXPECT_EQ(get.status, 501);
        EXPECT_FALSE(service().GetObject("b", "big.bin").has_value());
    } else {
        EXPECT_EQ(get.status, 200);
        EXPECT_EQ(get.body, part1 + part2);
        EXPECT_EQ(service().GetObject("b", "small.txt"), "small body");
    }
    EXPECT_EQ(Call("DELETE", "/big.bin").status, 204);
    EXPECT_EQ(service().Keys("b"), std::vector<std::string>{"small.txt"});
}

std::string ModeName(const ::testing::TestParamInfo<StorageMode> &info) {
    static const char *const kNames[] = {"Memory", "Disk", "Discard"};
    return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Modes, StorageModeTest,
                         ::testing::Values(StorageMode::kMemory, StorageMode::kDisk,
                                           StorageMode::kDiscard),
                         ModeName);

}  // namespace
}  // namespace osslocal_test
