// The run-log lines of one upload. This binary lives in a folder of its own,
// so the log beside it holds only its lines.
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "common/module_dir.h"
#include "common/run_log.h"
#include "storage/upload/upload_fixture.h"

namespace upload_test {
namespace {

std::vector<std::string> Messages(const std::string &log) {
    std::ifstream in(log, std::ios::binary);
    std::vector<std::string> messages;
    std::string line;
    while (std::getline(in, line)) {
        // stamp "..." message ",123 \r"
        std::string::size_type dots = line.find("...");
        std::string::size_type tail = line.rfind(",123 \r");
        if (dots == std::string::npos || tail == std::string::npos || tail != line.size() - 6) {
            messages.push_back("malformed: " + line);
            continue;
        }
        messages.push_back(line.substr(dots + 3, tail - dots - 3));
    }
    return messages;
}

TEST_F(UploadTest, OneUploadLogsItsCallTheFileListAndEveryNotice) {
    std::string log = GetModuleDir() + kRunLogName;
    ::unlink(log.c_str());
    std::string path = MakeFile("small.bin", 10);
    ASSERT_EQ(Upload(path, "small.bin"), 0);
    ASSERT_EQ(HostLog::Codes(), (std::vector<int>{10, 4, 0}));
    // Notices: the send, the stored file, the closing "ok".
    EXPECT_EQ(Messages(log), (std::vector<std::string>{
                                 "UpLoadOssFile bkt,docs/," + path + ",small.bin,7",
                                 "COssFileOpr::upFileList",
                                 "COssFileOpr::RecvUpLoadFile",
                                 "COssFileOpr::RecvUpLoadFile",
                                 "COssFileOpr::RecvUpLoadFile",
                             }));
}

}  // namespace
}  // namespace upload_test
