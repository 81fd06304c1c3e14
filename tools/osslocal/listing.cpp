#include "listing.h"

#include "signature.h"
#include "xml.h"

namespace osslocal {

ListPage ListObjects(const std::map<std::string, Object> &objects, const ListParams &params) {
    ListPage page;
    int emitted = 0;
    std::string last_prefix;
    std::string last_emitted;
    auto it = params.marker.empty() ? objects.lower_bound(params.prefix)
                                    : objects.upper_bound(params.marker);
    for (; it != objects.end(); ++it) {
        const std::string &key = it->first;
        if (key.compare(0, params.prefix.size(), params.prefix) != 0) {
            if (key > params.prefix) break;  // past every key with the prefix
            continue;
        }
        std::string group;
        if (!params.delimiter.empty()) {
            size_t at = key.find(params.delimiter, params.prefix.size());
            if (at != std::string::npos) group = key.substr(0, at + params.delimiter.size());
        }
        // Keys inside a folder already reported (on this page or before the marker).
        if (!group.empty() && (group == last_prefix || group <= params.marker)) continue;
        if (emitted == params.max_keys) {
            page.truncated = true;
            page.next_marker = last_emitted;
            break;
        }
        if (group.empty()) {
            page.contents.emplace_back(key, it->second);
            last_emitted = key;
        } else {
            page.common_prefixes.push_back(group);
            last_prefix = group;
            last_emitted = group;
        }
        ++emitted;
    }
    return page;
}

std::string ListBucketDocument(const std::string &bucket, const ListParams &params,
                               const ListPage &page) {
    std::string xml = std::string(kXmlDeclaration) + "<ListBucketResult>\n";
    xml += "  <Name>" + XmlEscape(bucket) + "</Name>\n";
    xml += "  <Prefix>" + XmlEscape(params.prefix) + "</Prefix>\n";
    xml += "  <Marker>" + XmlEscape(params.marker) + "</Marker>\n";
    xml += "  <MaxKeys>" + std::to_string(params.max_keys) + "</MaxKeys>\n";
    xml += "  <Delimiter>" + XmlEscape(params.delimiter) + "</Delimiter>\n";
    xml +=
        std::string("  <IsTruncated>") + (page.truncated ? "true" : "false") + "</IsTruncated>\n";
    if (page.truncated) xml += "  <NextMarker>" + XmlEscape(page.next_marker) + "</NextMarker>\n";
    for (const auto &entry : page.contents) {
        xml += "  <Contents>\n";
        xml += "    <Key>" + XmlEscape(entry.first) + "</Key>\n";
        xml += "    <LastModified>" + FormatIsoDate(entry.second.modified) + "</LastModified>\n";
        xml += "    <ETag>" + entry.second.etag + "</ETag>\n";
        xml += "    <Type>Normal</Type>\n";
        xml += "    <Size>" + std::to_string(entry.second.size) + "</Size>\n";
        xml += "    <StorageClass>Standard</StorageClass>\n";
        xml += "  </Contents>\n";
    }
    for (const auto &prefix : page.common_prefixes)
        xml += "  <CommonPrefixes>\n    <Prefix>" + XmlEscape(prefix) +
               "</Prefix>\n  </CommonPrefixes>\n";
    return xml + "</ListBucketResult>\n";
}

}  // namespace osslocal
