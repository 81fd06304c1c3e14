#pragma once

#include <cstdint>

// Limits of the upload transfer engine.
inline constexpr std::uint64_t kBytesPerMiB = 1048576;  // the host hears sizes in whole MiB
inline constexpr int kFileWorkers = 5;                  // file slots of one upload
inline constexpr int kPartWorkers = 3;                  // part slots of one multipart upload
// A file is sent again while its failures are at most this: 6 attempts.
inline constexpr int kFileRetryLimit = 5;
// A part is sent again while its failures are at most this: 4 attempts.
inline constexpr int kPartRetryLimit = 3;

// What the service stores. Parts are numbered 1 to kMaxParts; a part, and
// the body of one PutObject, hold at most 5 GiB.
inline constexpr std::uint64_t kMaxParts = 10000;
inline constexpr std::uint64_t kMaxPartLength = 5120 * kBytesPerMiB;
inline constexpr std::uint64_t kMaxPutObjectSize = 5120 * kBytesPerMiB;

// Notice codes of the engine, received by the upload pipeline.
inline constexpr int kNoticeProgress = 1000;   // a request was sent, or a part is sent again
inline constexpr int kNoticeAbandoned = 1001;  // a file failed its last attempt
inline constexpr int kNoticePartDone = 1100;   // one part was accepted
inline constexpr int kNoticeStopped = 1200;    // a multipart upload held back a part at a stop
// Code and message of the notice that ends a flow.
inline constexpr int kNoticeAllDone = 200;
inline constexpr const char *kAllDoneMessage = "ok";

// Notice texts, GBK.
// "端口"
inline constexpr const char *kTextSlot = "\xb6\xcb\xbf\xda";
// " 正在上传："
inline constexpr const char *kTextUploading = " \xd5\xfd\xd4\xda\xc9\xcf\xb4\xab\xa3\xba";
// "分块上传："
inline constexpr const char *kTextMultipart = "\xb7\xd6\xbf\xe9\xc9\xcf\xb4\xab\xa3\xba";
// " 同时io数："
inline constexpr const char *kTextPartSlots = " \xcd\xac\xca\xb1io\xca\xfd\xa3\xba";
// " 文件分块数："
inline constexpr const char *kTextPartCount = " \xce\xc4\xbc\xfe\xb7\xd6\xbf\xe9\xca\xfd\xa3\xba";
// "分块--"
inline constexpr const char *kTextPart = "\xb7\xd6\xbf\xe9--";
// " 上传失败，重新上传"
inline constexpr const char *kTextPartFailed =
    " \xc9\xcf\xb4\xab\xca\xa7\xb0\xdc\xa3\xac\xd6\xd8\xd0\xc2\xc9\xcf\xb4\xab";
// " 上传成功"
inline constexpr const char *kTextPartDone = " \xc9\xcf\xb4\xab\xb3\xc9\xb9\xa6";
// "上传中断成功"
inline constexpr const char *kTextStopped = "\xc9\xcf\xb4\xab\xd6\xd0\xb6\xcf\xb3\xc9\xb9\xa6";
// "文件："
inline constexpr const char *kTextFile = "\xce\xc4\xbc\xfe\xa3\xba";
// "经过五次上传，仍然上传失败，这是一个悲剧!"
inline constexpr const char *kTextGaveUp =
    "\xbe\xad\xb9\xfd\xce\xe5\xb4\xce\xc9\xcf\xb4\xab\xa3\xac\xc8\xd4\xc8\xbb\xc9\xcf\xb4\xab"
    "\xca\xa7\xb0\xdc\xa3\xac\xd5\xe2\xca\xc7\xd2\xbb\xb8\xf6\xb1\xaf\xbe\xe7!";
