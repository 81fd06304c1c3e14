#include "request_log.h"

#include <set>

#include "url.h"

namespace osslocal {
namespace {

const char kRedacted[] = "REDACTED";

bool SecretParameter(const std::string &name) {
    static const std::set<std::string> names = {"security-token",       "x-oss-security-token",
                                                "X-Amz-Security-Token", "Signature",
                                                "x-oss-signature",      "X-Amz-Signature"};
    return names.count(name) != 0;
}

}  // namespace

std::string RedactTarget(const std::string &target) {
    size_t question = target.find('?');
    if (question == std::string::npos) return target;
    std::string out = target.substr(0, question + 1);
    size_t start = question + 1;
    for (;;) {
        size_t amp = target.find('&', start);
        std::string item = target.substr(start, amp == std::string::npos ? amp : amp - start);
        size_t equals = item.find('=');
        if (equals != std::string::npos && SecretParameter(PercentDecode(item.substr(0, equals))))
            item = item.substr(0, equals + 1) + kRedacted;
        out += item;
        if (amp == std::string::npos) return out;
        out += '&';
        start = amp + 1;
    }
}

std::string RedactResource(const std::string &resource) {
    // The signed resource of a presigned V1 address holds "security-token=<token>".
    const std::string marker = "security-token=";
    std::string out = resource;
    size_t at = out.find('?');
    while (at != std::string::npos && (at = out.find(marker, at)) != std::string::npos) {
        size_t value = at + marker.size();
        size_t end = out.find('&', value);
        out.replace(value, (end == std::string::npos ? out.size() : end) - value, kRedacted);
        at = value;
    }
    return out;
}

std::string RedactHeader(const std::string &name, const std::string &value) {
    std::string lower = name;
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower == "x-oss-security-token" || lower == "x-amz-security-token" ? kRedacted : value;
}

std::string JsonLine(const Json::Value &value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

RequestLog::RequestLog(const std::string &file) {
    if (!file.empty()) file_ = std::fopen(file.c_str(), "a");
}

RequestLog::~RequestLog() {
    if (file_) std::fclose(file_);
}

void RequestLog::Add(Json::Value entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    entry["seq"] = Json::Value::Int64(next_seq_++);
    std::string line = JsonLine(entry);
    if (file_) {
        std::fprintf(file_, "%s\n", line.c_str());
        std::fflush(file_);
    }
    lines_.push_back(std::move(line));
    if (lines_.size() > kLogEntriesKept) lines_.pop_front();
    added_.notify_all();
}

std::string RequestLog::Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text;
    for (const auto &line : lines_) text += line + "\n";
    return text;
}

void RequestLog::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
}

bool RequestLog::WaitForCount(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return added_.wait_for(lock, limit, [&] { return lines_.size() >= count; });
}

}  // namespace osslocal
