#include "rest/response_parsing.h"

#include <cstdint>
#include <cstring>
#include <locale>
#include <sstream>

#include "common/strings.h"
#include "rest/xml_text.h"

namespace {

// Finds open, then the first close after it, searching from `from`; inner
// receives the text between them and `from` moves past close. False when
// either is missing. Plain searches, each over the text once: a body with
// many unclosed elements costs time in proportion to its size.
bool NextElement(const std::string &text, std::size_t &from, const char *open, const char *close,
                 std::string &inner) {
    std::size_t begin = text.find(open, from);
    if (begin == std::string::npos) return false;
    begin += std::strlen(open);
    std::size_t end = text.find(close, begin);
    if (end == std::string::npos) return false;
    inner = text.substr(begin, end - begin);
    from = end + std::strlen(close);
    return true;
}

// Stream extraction: leading blanks, an optional sign, digits; 0 when the
// text starts with none.
std::int64_t ReadSize(const std::string &text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    std::int64_t size = 0;
    if (!(in >> size)) return 0;
    return size;
}

// One <Contents> element: its first Key, then the first LastModified after
// that, then the first Size after that; false when one is missing.
bool ReadObject(const std::string &element, objectItem &item) {
    std::string key, lastModified, size;
    std::size_t at = 0;
    if (!NextElement(element, at, "<Key>", "</Key>", key) ||
        !NextElement(element, at, "<LastModified>", "</LastModified>", lastModified) ||
        !NextElement(element, at, "<Size>", "</Size>", size)) {
        return false;
    }
    item.key = DecodeXmlText(key);
    item.lastModified = DecodeXmlText(lastModified);
    item.size = ReadSize(DecodeXmlText(size));
    return true;
}

}  // namespace

std::vector<std::string> ReadBucketNames(const std::string &body) {
    std::vector<std::string> names;
    std::string name;
    for (std::size_t at = 0; NextElement(body, at, "<Name>", "</Name>", name);) {
        names.push_back(DecodeXmlText(name));
    }
    return names;
}

void ReadListingPage(const std::string &page, objectList &list) {
    list.nextMarker.clear();
    if (page.find("<NextMarker>") != std::string::npos) {
        list.nextMarker = DecodeXmlText(GetBetween(page, "<NextMarker>", "</NextMarker>"));
    }
    // Each object is read within its own element, so one with a missing
    // field cannot borrow the fields of the next.
    std::string element;
    for (std::size_t at = 0; NextElement(page, at, "<Contents>", "</Contents>", element);) {
        auto item = std::make_unique<objectItem>();
        if (ReadObject(element, *item)) list.items.push_back(std::move(item));
    }
    // A folder entry: the first Prefix inside <CommonPrefixes>, kept only
    // when the element is closed after it.
    std::string prefix;
    for (std::size_t at = 0; at < page.size();) {
        std::size_t folder = page.find("<CommonPrefixes>", at);
        if (folder == std::string::npos) break;
        at = folder + std::strlen("<CommonPrefixes>");
        if (!NextElement(page, at, "<Prefix>", "</Prefix>", prefix)) break;
        std::size_t close = page.find("</CommonPrefixes>", at);
        if (close == std::string::npos) break;
        at = close + std::strlen("</CommonPrefixes>");
        list.commonPrefixes.push_back(DecodeXmlText(prefix));
    }
}

std::string ReadUploadId(const std::string &body) {
    // Without the element the answer is shown whole, as the service wrote it.
    if (body.find("<UploadId>") == std::string::npos) return body;
    return DecodeXmlText(GetBetween(body, "<UploadId>", "</UploadId>"));
}
