#pragma once

#include <string>

// The library speaks GBK; this terminal program speaks UTF-8.
std::string Utf8ToGbk(const std::string &text);
std::string GbkToUtf8(const std::string &text);
