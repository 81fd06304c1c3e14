#pragma once

#include <cstddef>
#include <cstdint>

#include "http/status.h"  // IsSuccessStatus, for every caller of the REST layer

// What this library keeps to when it talks to the storage service.

// Every service request goes over TLS: requests carry signed credentials and
// users' data.
constexpr bool kServiceUsesTls = true;

// The marker of a listing's first page.
constexpr char kFirstPageMarker[] = "";
// The delimiter that makes a listing show one folder level: sub-folders come
// back as common prefixes.
constexpr char kFolderDelimiter[] = "/";
// No delimiter: a listing of every key below the prefix, at any depth.
constexpr char kNoDelimiter[] = "";

// The service deletes at most this many keys in one request.
constexpr std::size_t kMaxDeleteKeys = 1000;

// Bytes per part of a multipart upload; larger files go in parts.
constexpr std::uint64_t kPartSize = 1048576;

// A part counts as stored only with exactly this status.
constexpr int kPartStoredStatus = 200;

// The code of a request that obtained no response.
constexpr int kNoResponse = -1;

// The message of a request that obtained no response: "连接错误" (GBK).
constexpr char kConnectionError[] = "\xc1\xac\xbd\xd3\xb4\xed\xce\xf3";

// The opening of a quiet multi-object delete body; a single space ends it.
constexpr char kDeleteBodyOpening[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Delete><Quiet>true</Quiet> ";
