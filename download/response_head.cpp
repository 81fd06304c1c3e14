#include "download/response_head.h"

#include <climits>
#include <locale>

#include <boost/algorithm/string/predicate.hpp>

namespace download {

namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kVersionPrefix = "HTTP/1.";
constexpr std::string_view kLengthName = "content-length:";
constexpr std::string_view kBlanks = " \t";
constexpr int kStatusDigits = 3;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits only, without overflow; -1 for anything else.
long long DecimalOf(std::string_view text) {
    if (text.empty()) return -1;
    long long value = 0;
    for (char c : text) {
        if (!IsDigit(c)) return -1;
        int digit = c - '0';
        if (value > (LLONG_MAX - digit) / 10) return -1;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

// "HTTP/1." digit SP three digits, then the reason after a space or the
// line's end.
int StatusOf(std::string_view head) {
    const std::size_t codeAt = kVersionPrefix.size() + 2;
    if (head.size() < codeAt + kStatusDigits + 1 ||
        head.substr(0, kVersionPrefix.size()) != kVersionPrefix ||
        !IsDigit(head[kVersionPrefix.size()]) || head[kVersionPrefix.size() + 1] != ' ')
        return -1;
    int status = 0;
    for (std::size_t i = codeAt; i < codeAt + kStatusDigits; ++i) {
        if (!IsDigit(head[i])) return -1;
        status = status * 10 + (head[i] - '0');
    }
    char after = head[codeAt + kStatusDigits];
    return after == ' ' || after == '\r' ? status : -1;
}

long long ContentLengthOf(std::string_view head) {
    long long length = -1;
    // The status line is skipped; the head ends at its first empty line.
    std::size_t start = head.find(kLineEnd);
    while (start != std::string_view::npos) {
        start += kLineEnd.size();
        std::size_t end = head.find(kLineEnd, start);
        std::string_view line =
            head.substr(start, end == std::string_view::npos ? end : end - start);
        if (line.empty()) break;
        if (boost::algorithm::istarts_with(line, kLengthName, std::locale::classic())) {
            std::string_view value = line.substr(kLengthName.size());
            std::size_t first = value.find_first_not_of(kBlanks);
            value = first == std::string_view::npos
                        ? std::string_view()
                        : value.substr(first, value.find_last_not_of(kBlanks) - first + 1);
            long long found = DecimalOf(value);
            if (found < 0 || (length >= 0 && found != length)) return 0;
            length = found;
        }
        start = end;
    }
    return length > 0 ? length : 0;
}

}  // namespace download
