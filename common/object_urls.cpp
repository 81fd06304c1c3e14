#include "common/object_urls.h"

#include "common/service_settings.h"
#include "common/text_convert.h"

namespace {

// The key with the three characters that change what a URL names escaped.
std::wstring EscapeKey(const std::wstring &key) {
    std::wstring out;
    out.reserve(key.size());
    for (wchar_t c : key) {
        if (c == L'%') {
            out += L"%25";
        } else if (c == L'?') {
            out += L"%3F";
        } else if (c == L'#') {
            out += L"%23";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

const std::string &DefaultEndpoint() { return BuildDefaults().endpoint; }

bool IsAddressableBucket(const std::wstring &bucket) {
    if (bucket.empty()) return false;
    for (wchar_t c : bucket) {
        bool letterOrDigit =
            (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
        if (!letterOrDigit && c != L'-') return false;
    }
    return true;
}

std::vector<std::wstring> BuildObjectUrls(const std::vector<std::wstring> &names,
                                          const std::wstring &bucket, const std::wstring &prefix,
                                          const std::string &endpoint) {
    const bool addressable = IsAddressableBucket(bucket);
    std::wstring domain = AnsiToWideText(endpoint);
    std::vector<std::wstring> urls;
    urls.reserve(names.size());
    for (const std::wstring &name : names) {
        if (!addressable) {
            urls.emplace_back();
            continue;
        }
        std::wstring key = prefix.empty() ? name : prefix + name;
        urls.push_back(L"http://" + bucket + L"." + domain + L"/" + EscapeKey(key));
    }
    return urls;
}

std::wstring CurrentObjectUrl(const std::wstring &bucket, const std::wstring &prefix,
                              const std::wstring &name, std::string &problem) {
    ServiceSettings settings = CurrentEndpoint();
    if (settings.error.empty() && !IsAddressableBucket(bucket)) settings.error = kBucketAddressError;
    problem = settings.error;
    if (!problem.empty()) return std::wstring();
    return BuildObjectUrls({name}, bucket, prefix, settings.endpoint).front();
}
