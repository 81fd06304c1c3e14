#include "request_log.h"

namespace osslocal {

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
