#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "http/http.h"

// The status a response reports: "responeCode" read as a decimal integer.
// A failed exchange ("-1"), and a code that is no number, give -1.
int ResponseStatus(const HeaderMap &headers);

// The value of a header, empty when the response has none.
std::string HeaderValue(const HeaderMap &headers, const std::string &name);

// True when the front has already turned the body into the ANSI code page
// (it notes so under kBodyConvertedKey); the header values are not read
// again for it.
bool BodyAlreadyAnsi(const HeaderMap &headers);

// The body as text, up to its first zero byte; empty for a null body.
std::string BodyText(const std::unique_ptr<char[]> &body, std::size_t length);
