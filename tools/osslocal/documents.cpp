#include "documents.h"

#include "signature.h"
#include "xml.h"

namespace osslocal {

std::string BucketListDocument(const std::vector<std::pair<std::string, std::time_t>> &buckets,
                               const std::string &endpoint) {
    std::string xml = std::string(kXmlDeclaration) + "<ListAllMyBucketsResult>\n";
    xml += std::string("  <Owner>\n    <ID>") + kOwnerId + "</ID>\n    <DisplayName>" + kOwnerId +
           "</DisplayName>\n  </Owner>\n  <Buckets>\n";
    for (const auto &bucket : buckets) {
        xml += "    <Bucket>\n";
        xml += "      <CreationDate>" + FormatIsoDate(bucket.second) + "</CreationDate>\n";
        xml += "      <ExtranetEndpoint>" + XmlEscape(endpoint) + "</ExtranetEndpoint>\n";
        xml += "      <IntranetEndpoint>" + XmlEscape(endpoint) + "</IntranetEndpoint>\n";
        xml += "      <Location>oss-local</Location>\n";
        xml += "      <Name>" + XmlEscape(bucket.first) + "</Name>\n";
        xml += "      <StorageClass>Standard</StorageClass>\n";
        xml += "    </Bucket>\n";
    }
    return xml + "  </Buckets>\n</ListAllMyBucketsResult>\n";
}

std::string InitiateUploadDocument(const std::string &bucket, const std::string &key,
                                   const std::string &upload_id) {
    return std::string(kXmlDeclaration) + "<InitiateMultipartUploadResult>\n  <Bucket>" +
           XmlEscape(bucket) + "</Bucket>\n  <Key>" + XmlEscape(key) + "</Key>\n  <UploadId>" +
           upload_id + "</UploadId>\n</InitiateMultipartUploadResult>\n";
}

std::string CompleteUploadDocument(const std::string &location, const std::string &bucket,
                                   const std::string &key, const std::string &etag) {
    return std::string(kXmlDeclaration) + "<CompleteMultipartUploadResult>\n  <Location>" +
           XmlEscape(location) + "</Location>\n  <Bucket>" + XmlEscape(bucket) +
           "</Bucket>\n  <Key>" + XmlEscape(key) + "</Key>\n  <ETag>" + etag +
           "</ETag>\n</CompleteMultipartUploadResult>\n";
}

std::string DeleteResultDocument(bool quiet, const std::vector<std::string> &keys) {
    std::string xml = std::string(kXmlDeclaration) + "<DeleteResult>\n";
    if (!quiet)
        for (const auto &key : keys)
            xml += "  <Deleted>\n    <Key>" + XmlEscape(key) + "</Key>\n  </Deleted>\n";
    return xml + "</DeleteResult>\n";
}

}  // namespace osslocal
