#include <string>

#include "common/local_paths.h"
#include "common/strings.h"
#include "platform/file.h"
#include "rest/content_types.h"
#include "rest/oss_api.h"
#include "rest/percent_encoding.h"
#include "rest/service_constants.h"

namespace {

// The front sends the name itself as the body when it cannot open the file,
// which would store the path text as the object's content.
bool IsReadableFile(const std::string &path) {
    if (platform::GetEntryStatus(NativePath(path)).kind != platform::EntryKind::File) return false;
    platform::File file;
    return file.Open(NativePath(path), platform::File::Mode::Read);
}

}  // namespace

void COssApi::PutObject(const std::string &bucket, const std::string &localPath,
                        const std::string &objectKey, ResultCallback callback) {
    bool handedOver = false;
    try {
        std::string path = ReplaceAll(localPath, "\\", "/");
        std::string key = objectKey;
        if (key.empty()) {
            std::string::size_type slash = path.rfind('/');
            key = slash == std::string::npos ? path : path.substr(slash + 1);
        }
        if (!IsReadableFile(path)) {
            ReportUnsent(callback, "");
            return;
        }
        std::string address = BucketAddress(bucket, AnsiKeyPath(key));
        ResponseCallback onResponse = BindHandler(&COssApi::OnPutResult, callback);
        std::string contentType = GetContentType(path);
        handedOver = true;
        // Offset 0 and length 0: the whole file is the body.
        front_->Put(address, path, contentType, std::move(onResponse), false, 0, 0);
    } catch (...) {
        if (!handedOver) ReportUnsent(callback, "");
    }
}

void COssApi::InitiateMultipartUpload(const std::string &bucket, const std::string &objectKey,
                                      ResultCallback callback) {
    bool handedOver = false;
    try {
        std::string address = BucketAddress(bucket, AnsiKeyPath(objectKey) + "?uploads");
        ResponseCallback onResponse = BindHandler(&COssApi::OnInitiateMultipartUpload, callback);
        handedOver = true;
        front_->Post(address, "", std::move(onResponse), true);
    } catch (...) {
        if (!handedOver) ReportUnsent(callback, kConnectionError);
    }
}

void COssApi::UploadPart(const std::string &bucket, const std::string &objectKey,
                         const std::string &localPath, const std::string &uploadId,
                         int partIndex, std::uint64_t offset, std::uint64_t length,
                         ResultCallback callback) {
    bool handedOver = false;
    try {
        if (!IsReadableFile(localPath)) {
            ReportUnsent(callback, "");
            return;
        }
        std::string key = ReplaceAll(objectKey, "\\", "/");
        // The service numbers parts from 1.
        std::string query = "?partNumber=" + std::to_string(static_cast<long long>(partIndex) + 1) +
                            "&uploadId=" + AnsiQueryValue(uploadId);
        std::string address = BucketAddress(bucket, AnsiKeyPath(key) + query);
        ResponseCallback onResponse = BindHandler(&COssApi::OnPutResult, callback);
        handedOver = true;
        front_->Put(address, localPath, "", std::move(onResponse), false, offset, length);
    } catch (...) {
        if (!handedOver) ReportUnsent(callback, "");
    }
}

void COssApi::CompleteMultipartUpload(const std::string &bucket, const std::string &objectKey,
                                      const std::string &uploadId,
                                      const std::vector<std::string> &etags,
                                      ResultCallback callback) {
    bool handedOver = false;
    try {
        // Parts are numbered by their position; the service wants bare ETags.
        std::string body = "<CompleteMultipartUpload>";
        for (std::size_t i = 0; i < etags.size(); ++i) {
            body += "<Part><PartNumber>" + std::to_string(i + 1) + "</PartNumber><ETag>" +
                    ReplaceAll(etags[i], "\"", "") + "</ETag></Part>";
        }
        body += "</CompleteMultipartUpload>";
        std::string address =
            BucketAddress(bucket, AnsiKeyPath(objectKey) + "?uploadId=" + AnsiQueryValue(uploadId));
        ResponseCallback onResponse = BindHandler(&COssApi::OnCompleteMultipartUpload, callback);
        handedOver = true;
        front_->Post(address, body, std::move(onResponse), true);
    } catch (...) {
        if (!handedOver) ReportUnsent(callback, "");
    }
}
