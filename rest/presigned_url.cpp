#include "rest/presigned_url.h"

#include "common/text_convert.h"
#include "http/request.h"
#include "http/signer.h"

std::string PresignedObjectUrl(const CSigner &signer, const std::string &endpoint,
                               const std::string &bucket, const std::string &ansiKey,
                               std::time_t now, long expires) {
    HttpRequest request;
    request.verb = "GET";
    request.bucket = bucket;
    // Keys travel as UTF-8.
    request.key = AnsiToUtf8Text(ansiKey);
    return PresignedAddress(signer, request, endpoint, now, expires);
}
