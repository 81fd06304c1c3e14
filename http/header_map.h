#pragma once

#include <map>
#include <string>

// Header values by name, ordered byte-wise by name. Response headers add
// "responeCode": the status as decimal text, or "-1" when no response was
// obtained.
using HeaderMap = std::map<std::string, std::string>;
