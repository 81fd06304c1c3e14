#pragma once

#include <string>

#include "download/object_address.h"

namespace download {

// How a download reaches the object its address names.
struct DownloadRoute {
    bool tls = false;        // verified TLS, else plain TCP
    bool signedGet = false;  // signed by the login (always over TLS)
    std::string host;        // what to resolve, and to verify over TLS
    int port = 0;
    std::string hostField;  // the Host line's value
    std::string bucket;     // the bucket a signed GET names
};

// The address already carries a signature in its query: x-oss-signature,
// or Signature with OSSAccessKeyId (names decoded, in any case).
bool IsPresignedAddress(const ObjectAddress &address);

// The bucket of `address` when its host is "<bucket>.<endpoint>" (any case;
// the bucket in letters, digits and hyphens) with no port or the scheme's
// default; "" otherwise.
std::string BucketHostOf(const ObjectAddress &address, const std::string &endpoint);

// loginEndpoint: the endpoint of a login that signs, "" without one. A
// bucket host of that endpoint, unless the address is presigned, is signed
// and fetched over TLS on port 443 whatever the scheme says: a signed
// request never travels in clear. Anything else goes as the address says:
// https over TLS, http in clear, unsigned.
DownloadRoute RouteOf(const ObjectAddress &address, const std::string &loginEndpoint);

}  // namespace download
