#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

// The rate of a transfer over its last few seconds, and the time the rest
// will take at that rate, as a progress line shows them.
class TransferRate {
public:
    using Clock = std::chrono::steady_clock;

    // The rate looks this far back, so it follows changes within seconds.
    static constexpr std::chrono::seconds kWindow{5};

    // Records that `done` bytes are through at `now` (not decreasing).
    void Record(Clock::time_point now, std::uint64_t done);
    // Bytes per second; 0 until some time has passed since the first record.
    double BytesPerSecond() const;
    // Seconds until `total` bytes are through; negative while unknown.
    double SecondsLeft(std::uint64_t total) const;

private:
    std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;
};

// "512 B/s", "1.5 MiB/s".
std::string HumanRate(double bytesPerSecond);
// "ETA 7s", "ETA 2m05s", "ETA 1h02m"; "ETA -" while unknown.
std::string TimeLeft(double seconds);
