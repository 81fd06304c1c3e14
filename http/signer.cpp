#include "http/signer.h"

#include "common/service_settings.h"
#include "http/signature.h"
#include "http/signature_v4.h"

std::shared_ptr<const CSigner> MakeSigner(SignatureVersion version, const std::string &region,
                                          const std::string &accessKeyId,
                                          const std::string &accessKeySecret) {
    if (version == SignatureVersion::V4) {
        return std::make_shared<CSignerV4>(region, accessKeyId, accessKeySecret);
    }
    return std::make_shared<CSignerV1>(accessKeyId, accessKeySecret);
}
