#pragma once

#include <string>
#include <vector>

// One public address per name: "http://" bucket "." endpoint "/" prefix name,
// nothing escaped. The prefix is expected to end in "/"; no separator is added.
std::vector<std::wstring> BuildObjectUrls(const std::vector<std::wstring> &names,
                                          const std::wstring &bucket, const std::wstring &prefix,
                                          const std::string &endpoint);
