#include "http/signer.h"

#include "common/service_settings.h"
#include "http/signature.h"
#include "http/signature_v4.h"

std::shared_ptr<const CSigner> MakeSigner(SignatureVersion version, const std::string &region,
                                          const std::string &accessKeyId,
                                          const std::string &accessKeySecret,
                                          const std::string &securityToken) {
    if (version == SignatureVersion::V4) {
        return std::make_shared<CSignerV4>(region, accessKeyId, accessKeySecret, securityToken);
    }
    return std::make_shared<CSignerV1>(accessKeyId, accessKeySecret, securityToken);
}

std::string PresignedAddress(const CSigner &signer, const HttpRequest &request,
                             const std::string &endpoint, std::time_t now, long expires) {
    std::vector<QueryParameter> signature = signer.PresignQuery(request, now, expires);
    if (signature.empty()) return {};
    HttpRequest presigned = request;
    // The address carries credentials: it is only ever handed out for TLS.
    presigned.useTls = true;
    presigned.query.insert(presigned.query.end(), signature.begin(), signature.end());
    return RequestAddress(presigned, endpoint);
}
