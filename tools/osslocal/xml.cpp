/*
 * Writes error documents and reads the two request bodies by plain substring search, not with a
 * general XML parser. ParseCompleteBody cuts the body into raw parts with ElementTexts and then
 * takes the unescaped fields of each, while ParseDeleteBody walks its objects itself. Both
 * unescape a value only after its surrounding tags have been located, so escaped markup inside a
 * value cannot be mistaken for structure.
 */
#include "xml.h"

#include <cstdlib>

namespace osslocal {

// Works in one pass, so the "&" of an inserted entity is not escaped again. Both quote characters
// are covered, which makes the result fit for attribute values too.
std::string XmlEscape(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

namespace {

// The lead byte carries the sequence length and the top bits, and each later byte carries six
// more: 0xE9 becomes C3 A9. XmlUnescape caps code at 0x10FFFF, so four bytes are enough.
void AppendUtf8(unsigned long code, std::string *out) {
    if (code < 0x80) {
        *out += static_cast<char>(code);
    } else if (code < 0x800) {
        *out += static_cast<char>(0xC0 | (code >> 6));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out += static_cast<char>(0xE0 | (code >> 12));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (code >> 18));
        *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

std::string XmlUnescape(const std::string &text) {
    static const std::pair<const char *, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        size_t semicolon = text[i] == '&' ? text.find(';', i) : std::string::npos;
        // The limit leaves room for nine characters between "&" and ";", enough for "#x10FFFF". A
        // lone "&" is copied, and the text after it is handled by the following rounds.
        if (semicolon == std::string::npos || semicolon - i > 10) {
            out += text[i];
            continue;
        }
        std::string name = text.substr(i + 1, semicolon - i - 1);
        bool done = false;
        for (const auto &entity : kNamed) {
            if (name == entity.first) {
                out += entity.second;
                done = true;
            }
        }
        if (!done && name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x' || name[1] == 'X';
            const char *digits = name.c_str() + (hex ? 2 : 1);
            char *end = nullptr;
            unsigned long code = std::strtoul(digits, &end, hex ? 16 : 10);
            // Rejects a reference with no digits, such as "&#x;", one with trailing characters,
            // and code points above the Unicode maximum. These stay in the output as written.
            if (*digits != '\0' && *end == '\0' && code <= 0x10FFFF) {
                AppendUtf8(code, &out);
                done = true;
            }
        }
        // Jumping to the semicolon keeps decoded output from being scanned again: "&amp;lt;"
        // becomes "&lt;", not "<".
        if (done)
            i = semicolon;
        else
            out += text[i];
    }
    return out;
}

// The request id and the names in extra are inserted unescaped, so callers must pass text free of
// markup characters; the other values are escaped here.
std::string ErrorDocument(const std::string &code, const std::string &message,
                          const std::string &request_id, const std::string &host_id,
                          const std::vector<std::pair<std::string, std::string>> &extra) {
    std::string xml = std::string(kXmlDeclaration) + "<Error>\n  <Code>" + XmlEscape(code) +
                      "</Code>\n  <Message>" + XmlEscape(message) + "</Message>\n  <RequestId>" +
                      request_id + "</RequestId>\n  <HostId>" + XmlEscape(host_id) + "</HostId>\n";
    for (const auto &field : extra)
        xml += "  <" + field.first + ">" + XmlEscape(field.second) + "</" + field.first + ">\n";
    return xml + "</Error>\n";
}

// Matches only tags without attributes, and pairs each opening tag with the nearest closing one,
// so an element nested in another of the same name is not supported. A missing closing tag ends
// the search, and the texts found so far are returned.
std::vector<std::string> ElementTexts(const std::string &xml, const std::string &tag, bool raw) {
    std::vector<std::string> texts;
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    size_t at = 0;
    while ((at = xml.find(open, at)) != std::string::npos) {
        size_t begin = at + open.size();
        size_t end = xml.find(close, begin);
        if (end == std::string::npos) break;
        std::string text = xml.substr(begin, end - begin);
        texts.push_back(raw ? text : XmlUnescape(text));
        at = end + close.size();
    }
    return texts;
}

namespace {

// Strips any run of whitespace and double quotes from both ends and leaves inner ones alone. Text
// made of nothing else becomes empty.
std::string Unquote(std::string text) {
    size_t begin = text.find_first_not_of(" \t\r\n\"");
    size_t end = text.find_last_not_of(" \t\r\n\"");
    return begin == std::string::npos ? std::string() : text.substr(begin, end - begin + 1);
}

}  // namespace

bool ParseCompleteBody(const std::string &body, std::vector<CompletedPart> *parts) {
    // The tag is searched without its closing bracket, so a root element with attributes is
    // accepted as well.
    if (body.find("<CompleteMultipartUpload") == std::string::npos) return false;
    // Raw text is needed here because the inner calls unescape the fields; doing it twice would
    // alter the values. On failure, parts may already hold earlier entries, so go by the return
    // value.
    for (const std::string &part : ElementTexts(body, "Part", true)) {
        std::vector<std::string> numbers = ElementTexts(part, "PartNumber");
        std::vector<std::string> etags = ElementTexts(part, "ETag");
        if (numbers.size() != 1 || etags.size() != 1) return false;
        char *end = nullptr;
        long number = std::strtol(numbers[0].c_str(), &end, 10);
        // strtol on an empty string also stops at the terminator, hence the separate test for
        // empty. "3x" fails because end points at the "x".
        if (numbers[0].empty() || *end != '\0') return false;
        parts->push_back({static_cast<int>(number), Unquote(etags[0])});
    }
    return true;
}

bool ParseDeleteBody(const std::string &body, DeleteRequest *request) {
    size_t open = body.find("<Delete>");
    if (open == std::string::npos || body.find("</Delete>", open) == std::string::npos)
        return false;
    std::vector<std::string> quiet = ElementTexts(body, "Quiet");
    // Only the first Quiet element counts, and the comparison is case-sensitive.
    request->quiet = !quiet.empty() && Unquote(quiet[0]) == "true";
    // Keys are read from the raw objects so an escaped "<" in a key stays a key.
    const std::string object_open = "<Object>", object_close = "</Object>";
    size_t at = open;
    while ((at = body.find(object_open, at)) != std::string::npos) {
        size_t end = body.find(object_close, at);
        if (end == std::string::npos) return false;
        std::string object = body.substr(at, end - at);
        size_t key_begin = object.find("<Key>");
        size_t key_end = object.find("</Key>");
        // The order test keeps the length passed to substr from wrapping around when the closing
        // tag comes first.
        if (key_begin == std::string::npos || key_end == std::string::npos || key_end < key_begin)
            return false;
        // Skips the five characters of the opening Key tag. The key is not trimmed, since spaces
        // can belong to it.
        key_begin += 5;
        request->keys.push_back(XmlUnescape(object.substr(key_begin, key_end - key_begin)));
        at = end + object_close.size();
    }
    // A body without objects also gets here, leaving keys as the caller passed it.
    return true;
}

}  // namespace osslocal
