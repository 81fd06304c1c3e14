#include "rest/response_head.h"

#include <cstring>
#include <locale>
#include <sstream>

#include "rest/service_constants.h"

namespace {
const char kStatusKey[] = "responeCode";
}  // namespace

int ResponseStatus(const HeaderMap &headers) {
    std::istringstream in(HeaderValue(headers, kStatusKey));
    in.imbue(std::locale::classic());
    int status = 0;
    if (!(in >> status)) return kNoResponse;
    return status;
}

std::string HeaderValue(const HeaderMap &headers, const std::string &name) {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

bool BodyAlreadyAnsi(const HeaderMap &headers) {
    return headers.find(kBodyConvertedKey) != headers.end();
}

std::string BodyText(const std::unique_ptr<char[]> &body, std::size_t length) {
    if (!body) return std::string();
    return std::string(body.get(), ::strnlen(body.get(), length));
}
