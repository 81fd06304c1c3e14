#pragma once

#include <cstdint>

// What this library keeps to when it talks to the storage service.

// Every service request goes over TLS (port 443): requests carry signed
// credentials and users' data.
constexpr char kServiceScheme[] = "https://";
constexpr char kServicePort[] = "443";

// A listing page asks for this many keys, always; the service gives at most 100.
constexpr char kListPageKeys[] = "100";
constexpr int kListPageSize = 100;
// The delimiter that makes a listing show one folder level.
constexpr char kFolderDelimiter[] = "/";

// Keys per multi-object delete request.
constexpr int kMaxDeleteKeys = 1000;

// Bytes per part of a multipart upload.
constexpr std::uint64_t kPartSize = 1048576;

// HTTP statuses from kFirstSuccessStatus to kLastSuccessStatus mean success.
constexpr int kFirstSuccessStatus = 200;
constexpr int kLastSuccessStatus = 299;

// The code of a request that obtained no response.
constexpr int kNoResponse = -1;

// The message of a request that obtained no response: "连接错误" (GBK).
constexpr char kConnectionError[] = "\xc1\xac\xbd\xd3\xb4\xed\xce\xf3";

// The opening of a quiet multi-object delete body; a single space ends it.
constexpr char kDeleteBodyOpening[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Delete><Quiet>true</Quiet> ";
