#include "rest/response_parsing.h"

#include <cstdint>
#include <locale>
#include <sstream>

#include <boost/regex.hpp>

#include "common/strings.h"
#include "rest/xml_text.h"

namespace {

// Perl syntax: "." also matches line breaks, so elements may span lines.
const boost::regex &BucketNamePattern() {
    static const boost::regex pattern("<Name>(.*?)</Name>");
    return pattern;
}

const boost::regex &ContentsPattern() {
    static const boost::regex pattern("<Contents>(.*?)</Contents>");
    return pattern;
}

const boost::regex &ObjectFieldsPattern() {
    static const boost::regex pattern(
        "<Key>(.*?)</Key>.*?<LastModified>(.*?)</LastModified>.*?<Size>(.*?)</Size>");
    return pattern;
}

const boost::regex &CommonPrefixPattern() {
    static const boost::regex pattern(
        "<CommonPrefixes>.*?<Prefix>(.*?)</Prefix>.*?</CommonPrefixes>");
    return pattern;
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

// Calls each(match) for every match, each search starting where the previous
// match ended. A search that gives up (a pathological body) ends the loop
// with what was found so far.
template <class Each>
void ForEachMatch(const std::string &text, const boost::regex &pattern, Each each) {
    try {
        boost::sregex_iterator end;
        for (boost::sregex_iterator it(text.begin(), text.end(), pattern); it != end; ++it) {
            each(*it);
        }
    } catch (const std::runtime_error &) {
    }
}

// One <Contents> element; false when it lacks one of its fields.
bool ReadObject(const std::string &element, objectItem &item) {
    boost::smatch fields;
    try {
        if (!boost::regex_search(element, fields, ObjectFieldsPattern())) return false;
    } catch (const std::runtime_error &) {
        return false;
    }
    item.key = DecodeXmlText(fields[1].str());
    item.lastModified = DecodeXmlText(fields[2].str());
    item.size = ReadSize(DecodeXmlText(fields[3].str()));
    return true;
}

}  // namespace

std::vector<std::string> ReadBucketNames(const std::string &body) {
    std::vector<std::string> names;
    ForEachMatch(body, BucketNamePattern(),
                 [&](const boost::smatch &m) { names.push_back(DecodeXmlText(m[1].str())); });
    return names;
}

void ReadListingPage(const std::string &page, objectList &list) {
    list.nextMarker.clear();
    if (page.find("<NextMarker>") != std::string::npos) {
        list.nextMarker = DecodeXmlText(GetBetween(page, "<NextMarker>", "</NextMarker>"));
    }
    // Each object is read within its own element, so one with a missing
    // field cannot borrow the fields of the next.
    ForEachMatch(page, ContentsPattern(), [&](const boost::smatch &m) {
        auto item = std::make_unique<objectItem>();
        if (ReadObject(m[1].str(), *item)) list.items.push_back(std::move(item));
    });
    ForEachMatch(page, CommonPrefixPattern(), [&](const boost::smatch &m) {
        list.commonPrefixes.push_back(DecodeXmlText(m[1].str()));
    });
}

std::string ReadUploadId(const std::string &body) {
    // Without the element the answer is shown whole, as the service wrote it.
    if (body.find("<UploadId>") == std::string::npos) return body;
    return DecodeXmlText(GetBetween(body, "<UploadId>", "</UploadId>"));
}
