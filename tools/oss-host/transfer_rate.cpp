#include "transfer_rate.h"

#include <cmath>
#include <cstdio>

#include "output.h"

namespace {

// Below this span of records there is no rate to speak of yet.
constexpr std::chrono::milliseconds kShortestSpan{20};

}  // namespace

void TransferRate::Record(Clock::time_point now, std::uint64_t done) {
    samples_.emplace_back(now, done);
    // Keep one record at or before the window's start, so the span covers it.
    while (samples_.size() > 2 && samples_[1].first <= now - kWindow) samples_.pop_front();
}

double TransferRate::BytesPerSecond() const {
    if (samples_.size() < 2) return 0;
    const auto &first = samples_.front();
    const auto &last = samples_.back();
    std::chrono::duration<double> span = last.first - first.first;
    if (span < kShortestSpan) return 0;
    return static_cast<double>(last.second - first.second) / span.count();
}

double TransferRate::SecondsLeft(std::uint64_t total) const {
    double rate = BytesPerSecond();
    if (rate <= 0 || samples_.empty()) return -1;
    std::uint64_t done = samples_.back().second;
    return done >= total ? 0 : static_cast<double>(total - done) / rate;
}

std::string HumanRate(double bytesPerSecond) {
    return HumanSize(static_cast<std::uint64_t>(std::llround(bytesPerSecond))) + "/s";
}

std::string TimeLeft(double seconds) {
    if (seconds < 0) return "ETA -";
    auto whole = static_cast<unsigned long long>(std::ceil(seconds));
    char text[32];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "ETA %llus", whole);
    } else if (whole < 3600) {
        std::snprintf(text, sizeof text, "ETA %llum%02llus", whole / 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "ETA %lluh%02llum", whole / 3600, whole / 60 % 60);
    }
    return text;
}
