#pragma once

#include <string>

// Character data of an XML element, in the library's ANSI code page.

// Writes text as character data: & < > " ' become their predefined entity
// references; everything else stays as it is.
std::string EscapeXmlText(const std::string &text);

// Reads character data back: the five predefined entity references and
// decimal or hexadecimal character references are replaced by their
// character (in the ANSI code page; one it cannot show becomes "?").
// A reference that is not well formed stays as written.
std::string DecodeXmlText(const std::string &text);
