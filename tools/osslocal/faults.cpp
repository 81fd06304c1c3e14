#include "faults.h"

#include <json/json.h>

#include <cstdlib>

namespace osslocal {
namespace {

bool ParseInt(const std::string &text, long low, long high, long *value) {
    if (text.empty()) return false;
    char *end = nullptr;
    long parsed = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || parsed < low || parsed > high) return false;
    *value = parsed;
    return true;
}

}  // namespace

bool GlobMatch(const std::string &pattern, const std::string &text) {
    size_t p = 0, t = 0, star = std::string::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool ParseFaultRule(const std::string &text, FaultRule *rule, std::string *error) {
    FaultRule parsed;
    parsed.text = text;
    bool has_action = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        std::string item = text.substr(start, comma - start);
        start = comma + 1;
        if (item.empty()) continue;
        size_t eq = item.find('=');
        if (eq == std::string::npos) {
            *error = "fault item without '=': " + item;
            return false;
        }
        std::string name = item.substr(0, eq), value = item.substr(eq + 1);
        long number = 0;
        if (name == "method") {
            parsed.method = value;
        } else if (name == "path") {
            parsed.path = value;
        } else if (name == "sub") {
            parsed.sub = value;
        } else if (name == "nth" && ParseInt(value, 1, 1000000000, &number)) {
            parsed.nth = static_cast<int>(number);
        } else if (name == "times" && ParseInt(value, 0, 1000000000, &number)) {
            parsed.times = static_cast<int>(number);
        } else if (name == "request" && ParseInt(value, 1, 1000000000, &number)) {
            parsed.request = number;
        } else if (name == "status" && ParseInt(value, 100, 599, &number)) {
            parsed.status = static_cast<int>(number);
        } else if (name == "code") {
            parsed.code = value;
        } else if (name == "ms" && ParseInt(value, 0, 86400000, &number)) {
            parsed.stall_ms = number;
        } else if (name == "action") {
            has_action = true;
            if (value == "status")
                parsed.action = FaultAction::kStatus;
            else if (value == "close")
                parsed.action = FaultAction::kClose;
            else if (value == "stall")
                parsed.action = FaultAction::kStall;
            else if (value == "truncate")
                parsed.action = FaultAction::kTruncate;
            else if (value == "chunked")
                parsed.action = FaultAction::kChunked;
            else if (value == "close-after")
                parsed.action = FaultAction::kCloseAfter;
            else if (value == "idle-close")
                parsed.action = FaultAction::kIdleClose;
            else {
                *error = "unknown fault action: " + value;
                return false;
            }
        } else {
            *error = "bad fault item: " + item;
            return false;
        }
    }
    if (!has_action) {
        *error = "fault rule without action=: " + text;
        return false;
    }
    *rule = parsed;
    return true;
}

int Faults::Add(FaultRule rule) {
    std::lock_guard<std::mutex> lock(mutex_);
    rule.id = next_id_++;
    rules_.push_back(rule);
    return rule.id;
}

void Faults::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.clear();
}

std::optional<FaultRule> Faults::Match(const std::string &method, const std::string &path,
                                       const std::vector<std::string> &query_names,
                                       unsigned long long on_connection) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<FaultRule> chosen;
    for (FaultRule &rule : rules_) {
        if (!rule.method.empty() && rule.method != method) continue;
        if (rule.request != 0 && static_cast<unsigned long long>(rule.request) != on_connection)
            continue;
        if (!GlobMatch(rule.path, path)) continue;
        if (!rule.sub.empty()) {
            bool present = false;
            for (const auto &name : query_names) present = present || name == rule.sub;
            if (!present) continue;
        }
        ++rule.seen;
        bool fires = rule.seen >= rule.nth && (rule.times == 0 || rule.fired < rule.times);
        if (fires && !chosen) {
            ++rule.fired;
            chosen = rule;
        }
    }
    return chosen;
}

std::string Faults::Describe() const {
    std::lock_guard<std::mutex> lock(mutex_);
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    std::string lines;
    for (const FaultRule &rule : rules_) {
        Json::Value value;
        value["id"] = rule.id;
        value["rule"] = rule.text;
        value["seen"] = rule.seen;
        value["fired"] = rule.fired;
        lines += Json::writeString(builder, value) + "\n";
    }
    return lines;
}

}  // namespace osslocal
