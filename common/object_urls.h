#pragma once

#include <string>
#include <vector>

// Default endpoint domain of the service, fixed at build time.
const std::string &DefaultEndpoint();

// True for a bucket that can stand before the endpoint in an address:
// letters, digits and hyphens only. Anything else (a dot, "/", "@", ":")
// could make the address name another host or another object.
bool IsAddressableBucket(const std::wstring &bucket);

// What an address for a bucket that is not addressable says.
inline constexpr char kBucketAddressError[] =
    "a bucket name in an object address has only letters, digits and hyphens";

// One public address per name: "http://" bucket "." endpoint "/" prefix name.
// Of the key only "%", "?" and "#" are written escaped ("%25", "%3F",
// "%23"): raw, they would make every client fetch another object. All other
// bytes stay as given, a space included. The prefix is expected to end in
// "/"; no separator is added. An empty address for each name when the
// bucket is not addressable.
std::vector<std::wstring> BuildObjectUrls(const std::vector<std::wstring> &names,
                                          const std::wstring &bucket, const std::wstring &prefix,
                                          const std::string &endpoint);

// The address of one object under the endpoint set now, as GetObjectUrl
// gives it: empty when the endpoint setting or the bucket cannot make one,
// `problem` then saying why (else empty).
std::wstring CurrentObjectUrl(const std::wstring &bucket, const std::wstring &prefix,
                              const std::wstring &name, std::string &problem);
