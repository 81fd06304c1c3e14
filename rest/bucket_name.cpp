#include "rest/bucket_name.h"

#include <cstdio>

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

bool AcceptedBucket(const std::string &bucket) {
    if (IsBucketName(bucket)) return true;
    try {
        std::fprintf(stderr,
                     "ossbridge: bucket name \"%s\" refused, nothing sent: a bucket name has 3 to "
                     "63 lowercase letters, digits and hyphens and starts and ends with a letter "
                     "or digit\n",
                     Shown(bucket).c_str());
    } catch (...) {
        // Out of memory for the line: the name is refused all the same.
    }
    return false;
}
