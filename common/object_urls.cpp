#include "common/object_urls.h"

#include "common/text_convert.h"

std::vector<std::wstring> BuildObjectUrls(const std::vector<std::wstring> &names,
                                          const std::wstring &bucket, const std::wstring &prefix,
                                          const std::string &endpoint) {
    std::wstring domain = AnsiToWideText(endpoint);
    std::vector<std::wstring> urls;
    urls.reserve(names.size());
    for (const std::wstring &name : names) {
        std::wstring key = prefix.empty() ? name : prefix + name;
        urls.push_back(L"http://" + bucket + L"." + domain + L"/" + key);
    }
    return urls;
}
