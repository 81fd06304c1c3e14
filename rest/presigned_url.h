#pragma once

#include <ctime>
#include <string>

class CSigner;

// The address of the object `ansiKey` (ANSI) of `bucket` that lets anyone
// holding it GET the object from `now` for `expires` seconds: the login's
// `signer` signs that GET into the address's query, for the bucket's host
// under `endpoint`, over https. Empty when signing fails.
std::string PresignedObjectUrl(const CSigner &signer, const std::string &endpoint,
                               const std::string &bucket, const std::string &ansiKey,
                               std::time_t now, long expires);
