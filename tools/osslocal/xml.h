// The few XML shapes of the protocol: escaping, error documents, and the two
// request bodies the server reads (multipart completion, multi-delete).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace osslocal {

std::string XmlEscape(const std::string &text);
// Decodes the five predefined entities and numeric references.
std::string XmlUnescape(const std::string &text);

constexpr const char *kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// <Error><Code/><Message/><RequestId/><HostId/>extra...</Error>
std::string ErrorDocument(const std::string &code, const std::string &message,
                          const std::string &request_id, const std::string &host_id,
                          const std::vector<std::pair<std::string, std::string>> &extra = {});

// Texts of every <tag>...</tag> in document order, unescaped unless raw.
std::vector<std::string> ElementTexts(const std::string &xml, const std::string &tag,
                                      bool raw = false);

struct CompletedPart {
    int number = 0;
    std::string etag;  // without quotes
};
// False when the body is not a CompleteMultipartUpload document.
bool ParseCompleteBody(const std::string &body, std::vector<CompletedPart> *parts);

struct DeleteRequest {
    bool quiet = false;
    std::vector<std::string> keys;
};
bool ParseDeleteBody(const std::string &body, DeleteRequest *request);

}  // namespace osslocal
