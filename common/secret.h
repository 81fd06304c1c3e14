#pragma once

#include <string>

// Overwrites a credential's bytes before its memory is released.
void WipeSecret(std::string &secret);
void WipeSecret(std::wstring &secret);
