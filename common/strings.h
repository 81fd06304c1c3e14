#pragma once

#include <string>

// The text of source after the first `begin` (from the start when there is
// none), up to the first `end` after that point (to the end when there is none).
template <class S> S GetBetween(const S &source, const S &begin, const S &end) {
    typename S::size_type start = source.find(begin);
    start = start == S::npos ? 0 : start + begin.size();
    typename S::size_type stop = source.find(end, start);
    return stop == S::npos ? source.substr(start) : source.substr(start, stop - start);
}

inline std::string GetBetween(const std::string &source, const char *begin, const char *end) {
    return GetBetween<std::string>(source, begin, end);
}

// Every occurrence of `search` replaced, scanning left to right; the scan
// resumes after each inserted replacement, so a replacement is never searched
// again. An empty search text leaves source unchanged.
template <class S> S ReplaceAll(const S &source, const S &search, const S &replacement) {
    if (search.empty()) return source;
    S out;
    out.reserve(source.size());
    typename S::size_type pos = 0;
    for (;;) {
        typename S::size_type hit = source.find(search, pos);
        if (hit == S::npos) break;
        out.append(source, pos, hit - pos);
        out += replacement;
        pos = hit + search.size();
    }
    out.append(source, pos, S::npos);
    return out;
}

inline std::string ReplaceAll(const std::string &source, const char *search,
                              const char *replacement) {
    return ReplaceAll<std::string>(source, search, replacement);
}

inline std::wstring ReplaceAll(const std::wstring &source, const wchar_t *search,
                               const wchar_t *replacement) {
    return ReplaceAll<std::wstring>(source, search, replacement);
}
