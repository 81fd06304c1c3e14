#include "download/body_steps.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "download/one_block_loop.h"
#include "support/host_log.h"
#include "support/scratch_folder.h"

namespace {

using testsupport::HostLog;

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 13 + i / 257) & 0xff);
    return bytes;
}

// However the receives cut the body, the host sees the one-block loop: the
// same calls, the same file and the same result, also when it refuses or
// the body ends early. The download around the steps makes the start call,
// and the final one once the body is complete.
TEST(BodySteps, EveryCutOfTheBodyShowsTheOneBlockLoop) {
    const std::size_t kLarge = 3 * 1024 * 1024 + 5;
    struct Case {
        std::size_t total;
        std::size_t sent;
        int refuseAt;
    } cases[] = {
        {1, 1, -1},         {1023, 1023, -1},          {1024, 1024, -1},      {1025, 1025, -1},
        {3000, 3000, -1},   {kLarge, kLarge, -1},      {3000, 3000, 1},       {1, 1, 1},
        {10241, 10241, 2},  {40 * 1024, 40 * 1024, 3}, {kLarge, kLarge, 250}, {20000, 10245, -1},
        {20000, 10240, -1}, {8000, 4000, -1},          {8000, 0, -1},
    };
    const std::size_t cuts[] = {1, 1000, 1023, 1024, 1025, 4099, 65536};
    for (const Case &c : cases) {
        for (std::size_t cut : cuts) {
            if (cut == 1 && c.sent > 100000)
                continue;  // a million one-byte writes prove nothing more
            SCOPED_TRACE("total " + std::to_string(c.total) + ", sent " + std::to_string(c.sent) +
                         ", refused at " + std::to_string(c.refuseAt) + ", cut " +
                         std::to_string(cut));
            HostLog::Clear();
            HostLog::RefuseDownloadAt(c.refuseAt);
            testsupport::ScratchFolder folder;
            platform::File file;
            ASSERT_TRUE(file.Open(folder.Path("body.bin"), platform::File::Mode::WriteTruncate));
            const std::string body = Pattern(c.sent);
            const int totalKiB = static_cast<int>(c.total / 1024);
            download::Reporter report(&HostLog::OnDownload, 11, 22);
            report(0, totalKiB, OSS_DOWNLOAD_RUNNING);

            download::BodySteps steps(file, static_cast<long long>(c.total), totalKiB, report);
            bool going = true;
            for (std::size_t at = 0; going && at < body.size(); at += cut)
                going = steps.Take(body.data() + at,
                                   static_cast<long long>(std::min(cut, body.size() - at)));
            if (going && !steps.Complete()) steps.EndEarly();
            const bool complete = going && steps.Complete();
            if (complete) report(totalKiB, totalKiB, OSS_DOWNLOAD_COMPLETE);
            file.Close();

            const downloadtest::OneBlockSeen expected =
                downloadtest::OneBlockLoop(body, c.total, c.refuseAt, 11, 22);
            EXPECT_EQ(complete ? 0 : 5, expected.code);
            EXPECT_EQ(HostLog::Events(), expected.events);
            const std::string saved = folder.Read("body.bin");
            EXPECT_EQ(saved.size(), expected.file.size());
            EXPECT_TRUE(saved == expected.file);
        }
    }
}

}  // namespace
