#include "storage/upload/upload_fixture.h"

#include "ossbridge.h"

namespace upload_test {

void UploadTest::Begin(Mode mode) {
    session_.Begin(mode == Mode::Threads ? testsupport::Answering::OnFourThreads
                                         : testsupport::Answering::Inline);
    if (mode == Mode::Hold) storage().Hold();
    sdk_ = session_.sdk();
}

int UploadTest::Upload(const std::string &localPath, const std::string &name,
                       const std::string &prefix) {
    return UpLoadOssFile("bkt", prefix.c_str(), localPath.c_str(), name.c_str(), kUser1, kUser2,
                         &HostLog::OnUpload);
}

}  // namespace upload_test
