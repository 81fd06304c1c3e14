// One run of every export with the default settings, multipart upload
// included, written out as text: the export results, every host callback and
// every request the service received, byte for byte. It is compared with a
// recorded run, so any change of what the host or the service sees shows up
// as a difference. The parts of a run that depend on the clock or on chance
// (dates, signatures, the upload id) are masked; everything else is exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ossbridge.h"
#include "support/host_log.h"
#include "support/logged_in_test.h"

namespace {

using testsupport::HostEvent;
using testsupport::HostLog;

constexpr std::size_t kMiB = 1048576;
const char kBucket[] = "runbkt";

std::string Masked(std::string text) {
    static const std::regex kHttpDate(
        "[A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} GMT");
    static const std::regex kIsoDate("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?Z");
    static const std::regex kV4Date("\\d{8}T\\d{6}Z");
    // The service draws upload ids at random; ETags are digests and stay.
    static const std::regex kUploadId("uploadId=[0-9A-F]{32}");
    static const std::regex kV1Signature("(OSS [^:\\s]+:)[A-Za-z0-9+/=]{28}");
    text = std::regex_replace(text, kHttpDate, "<date>");
    text = std::regex_replace(text, kIsoDate, "<date>");
    text = std::regex_replace(text, kV4Date, "<date>");
    text = std::regex_replace(text, kUploadId, "uploadId=<upload-id>");
    return std::regex_replace(text, kV1Signature, "$1<signature>");
}

std::string Escaped(const std::string &bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        }
    }
    return out;
}

// A request as text; bodies longer than a page are named by size only (the
// Content-Md5 line covers their bytes).
std::string RequestText(const ossbridge_e2e::LoggedRequest &r) {
    std::string text = r.method + " " + r.target + "\n";
    for (const auto &header : r.headers) text += header.first + ": " + header.second + "\n";
    text += "body " + std::to_string(r.body_size) + "\n";
    if (r.body_size <= 4096) text += Escaped(r.body) + "\n";
    text += "status " + std::to_string(r.status) + " auth " + r.auth + "\n";
    return Masked(text);
}

std::string EventText(const HostEvent &event) {
    std::ostringstream out;
    out << event;
    return Masked(Escaped(out.str()));
}

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class WholeRunE2e : public ossbridge_e2e::LoggedInTest {
protected:
    std::string MakeFile(const std::string &name, std::size_t size) {
        std::mt19937 random(static_cast<unsigned>(size));
        std::string bytes(size, '\0');
        for (char &c : bytes) c = static_cast<char>(random());
        return scratch().Write(name, bytes);
    }

    // Waits for `count` more host events and writes them out.
    void Events(std::size_t count) {
        for (const HostEvent &event : HostLog::WaitFor(count)) capture_ += EventText(event) + "\n";
        HostLog::Clear();
    }

    void Result(const char *call, int code) {
        capture_ += std::string(call) + " -> " + std::to_string(code) + "\n";
    }

    std::string capture_;
};

TEST_F(WholeRunE2e, EveryExportSeesAndSendsTheRecordedBytes) {
    std::string small = MakeFile("note.txt", 1000);
    std::string big = MakeFile("big.bin", 5 * kMiB / 2);

    Result("GetBucketList", GetBucketList(1, 2, &HostLog::OnList));
    Events(1);
    Result("UpLoadOssFile small",
           UpLoadOssFile(kBucket, "docs/", small.c_str(), "note.txt", 3, 4, &HostLog::OnUpload));
    ASSERT_TRUE(HostLog::WaitForCode(0));
    ASSERT_TRUE(WaitQuiet());
    Events(HostLog::Events().size());
    Result("UpLoadOssFile multipart",
           UpLoadOssFile(kBucket, "docs/", big.c_str(), "big.bin", 5, 6, &HostLog::OnUpload));
    ASSERT_TRUE(HostLog::WaitForCode(0));
    ASSERT_TRUE(WaitQuiet());
    // Parts finish in any order; their notices are sorted.
    std::vector<HostEvent> upload = HostLog::Take();
    std::vector<std::string> lines;
    for (const HostEvent &event : upload) lines.push_back(EventText(event));
    std::sort(lines.begin(), lines.end());
    for (const std::string &line : lines) capture_ += line + "\n";
    Result("GetObjectList", GetObjectList(kBucket, "docs/", 7, 8, &HostLog::OnList));
    Events(1);

    char *url = nullptr;
    Result("GetObjectUrl", GetObjectUrl(kBucket, "docs/", "note.txt", &url));
    std::unique_ptr<char[]> owned(url);
    ASSERT_NE(url, nullptr);
    capture_ += std::string(url) + "\n";
    std::string local = scratch().path() + "/fetched.txt";
    Result("DownLoadOssFile", DownLoadOssFile(url, local.c_str(), 9, 10, &HostLog::OnDownload));
    EXPECT_EQ(ReadAll(local), ReadAll(small));
    Events(HostLog::Events().size());

    Result("DeleteOssFile", DeleteOssFile(kBucket, "", "docs/", 11, 12, &HostLog::OnDelete));
    ASSERT_TRUE(WaitQuiet());
    Events(HostLog::Events().size());
    Result("StopOssActive", StopOssActive());
    Result("ReSetOssWork", ReSetOssWork());
    Result("LogOut_Oss", LogOut_Oss());
    Result("Login_Oss", Login_Oss("test-id", "test-secret"));

    // Parallel parts reach the service in any order; the requests are
    // written sorted.
    std::vector<std::string> requests;
    for (const auto &request : service().Requests()) requests.push_back(RequestText(request));
    std::sort(requests.begin(), requests.end());
    for (const std::string &request : requests) capture_ += request;

    const std::string expectedPath =
        std::string(OSSBRIDGE_SOURCE_DIR) + "/tests/exports/fixtures/whole_run.txt";
    std::string expected = ReadAll(expectedPath);
    if (capture_ != expected) {
        // Kept beside the test for a look at the difference.
        std::ofstream("whole_run.actual.txt", std::ios::binary) << capture_;
    }
    EXPECT_EQ(capture_, expected) << "differs from " << expectedPath
                                  << "; this run is in whole_run.actual.txt";
}

}  // namespace
