#pragma once

#include <string>

#include "rest/result_callback.h"

// The service's naming rule for buckets: 3 to 63 characters, each a
// lowercase letter, a digit or a hyphen, the first and the last a letter or
// a digit. A bucket name becomes part of the host name of every request, so
// a name outside the rule ("/", "?", ":", "@", spaces, line breaks, bytes a
// conversion turned into "?") could move a signed request to another host,
// port, path or query, or add header lines to it.
bool IsBucketName(const std::string &bucket);

// Called first by every request member that names a bucket. For a name
// outside the rule: one line on standard error, nothing sent, and
// `callback` hears (-1, noResponseMessage, null) on an I/O thread, as from a
// request that got no response; true then, and the member returns.
bool RefusedBucket(const std::string &bucket, const ResultCallback &callback,
                   const char *noResponseMessage);
