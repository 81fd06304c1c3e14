#pragma once

#include <string>

// The service's naming rule for buckets: 3 to 63 characters, each a
// lowercase letter, a digit or a hyphen, the first and the last a letter or
// a digit. A bucket name becomes part of the host name of every request, so
// a name outside the rule ("/", "?", ":", "@", spaces, line breaks, bytes a
// conversion turned into "?") could move a signed request to another host,
// port, path or query, or add header lines to it.
bool IsBucketName(const std::string &bucket);

// Asked once per request that names a bucket, as it is handed over. For a
// name outside the rule: one line on standard error, and false (the request
// is then refused, as one that got no response).
bool AcceptedBucket(const std::string &bucket);
