#include "common/host_name.h"

namespace {

constexpr std::size_t kMaxHostName = 253;
constexpr std::size_t kMaxLabel = 63;

bool IsLabelCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool IsLabel(const std::string &text, std::size_t begin, std::size_t end) {
    if (end == begin || end - begin > kMaxLabel) return false;
    if (text[begin] == '-' || text[end - 1] == '-') return false;
    for (std::size_t i = begin; i < end; ++i) {
        if (!IsLabelCharacter(text[i])) return false;
    }
    return true;
}

}  // namespace

bool IsPlainHostName(const std::string &text) {
    if (text.empty() || text.size() > kMaxHostName) return false;
    std::size_t begin = 0;
    for (;;) {
        std::size_t dot = text.find('.', begin);
        std::size_t end = dot == std::string::npos ? text.size() : dot;
        if (!IsLabel(text, begin, end)) return false;
        if (dot == std::string::npos) return true;
        begin = dot + 1;
    }
}
