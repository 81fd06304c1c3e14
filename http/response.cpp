#include "http/response.h"

#include <cstring>

#include <boost/regex.hpp>

#include "common/strings.h"
#include "common/text_convert.h"

HeaderMap ParseResponseHead(const std::string &headerText) {
    HeaderMap headers;
    if (headerText.find("HTTP") == std::string::npos) {
        headers["responeCode"] = "-1";
        return headers;
    }
    headers["responeCode"] = GetBetween(headerText, " ", " ");
    try {
        static const boost::regex line("\\b(\\w+?): (.*?)\\r\\n");
        auto begin = headerText.cbegin();
        boost::smatch match;
        while (boost::regex_search(begin, headerText.cend(), match, line)) {
            headers[match[1].str()] = match[2].str();
            begin = match[0].second;
        }
    } catch (const std::exception &) {
        // A search that gives up counts as no further match: keep what was found.
    }
    return headers;
}

bool DeclaresUtf8(const std::string &headerText) {
    return headerText.find("charset=UTF-8") != std::string::npos ||
           headerText.find("charset=utf-8") != std::string::npos;
}

std::size_t Utf8ToAnsiBuffer(const char *utf8, std::unique_ptr<char[]> &ansi) {
    std::string text = Utf8ToAnsiText(utf8 ? utf8 : "");
    std::size_t size = std::strlen(text.c_str()) + 1;
    std::unique_ptr<char[]> buffer(new char[size + 1]());
    std::memcpy(buffer.get(), text.c_str(), size - 1);
    ansi = std::move(buffer);
    return size;
}
