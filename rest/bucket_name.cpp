#include "rest/bucket_name.h"

#include <cstdio>

#include <boost/asio/post.hpp>

#include "http/io_pool.h"
#include "rest/service_constants.h"

namespace {

constexpr std::size_t kShortestBucket = 3;
constexpr std::size_t kLongestBucket = 63;
// The refused name is shown up to this many bytes in the diagnostic line.
constexpr std::size_t kShownBytes = 80;

bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The name as printable text on one line: other bytes as \xHH.
std::string Shown(const std::string &bucket) {
    std::string shown;
    for (std::size_t i = 0; i < bucket.size() && i < kShownBytes; ++i) {
        unsigned char c = static_cast<unsigned char>(bucket[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\' && c != '"') {
            shown += static_cast<char>(c);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            shown += code;
        }
    }
    if (bucket.size() > kShownBytes) shown += "...";
    return shown;
}

}  // namespace

bool IsBucketName(const std::string &bucket) {
    if (bucket.size() < kShortestBucket || bucket.size() > kLongestBucket) return false;
    for (char c : bucket) {
        if (!IsLetterOrDigit(c) && c != '-') return false;
    }
    return IsLetterOrDigit(bucket.front()) && IsLetterOrDigit(bucket.back());
}

bool RefusedBucket(const std::string &bucket, const ResultCallback &callback,
                   const char *noResponseMessage) {
    if (IsBucketName(bucket)) return false;
    try {
        std::fprintf(stderr,
                     "ossbridge: bucket name \"%s\" refused, nothing sent: a bucket name has 3 to "
                     "63 lowercase letters, digits and hyphens and starts and ends with a letter "
                     "or digit\n",
                     Shown(bucket).c_str());
        // Reported like a failed exchange, on an I/O thread: a host's
        // callback never runs inside the export that started the request.
        if (callback) {
            std::string message = noResponseMessage;
            boost::asio::post(IoPool::Instance().service(), [callback, message] {
                try {
                    callback(kNoResponse, message, nullptr);
                } catch (...) {
                    // The callback's own failure stays on its side.
                }
            });
        }
    } catch (...) {
        // Out of memory or a pool that takes no work: nothing is sent either way.
    }
    return true;
}
