#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transfer_rate.h"

// "1.5 MiB", "512 B": sizes for people.
std::string HumanSize(std::uint64_t bytes);

// Prints rows as columns padded to the widest cell (UTF-8 aware, CJK wide).
void PrintTable(const std::vector<std::vector<std::string>> &rows);

// What a progress line says: the share done, the count of units done (none
// without a unit), the bytes, the rate and the time left at that rate, e.g.
// "45% 90/200 files, 90.0 MiB / 200.0 MiB, 30.0 MiB/s, ETA 4s".
std::string ProgressText(std::uint64_t done, std::uint64_t total, const std::string &unit,
                         std::uint64_t doneBytes, std::uint64_t totalBytes,
                         const TransferRate &rate);

// A progress bar on a terminal, redrawn in place; plain lines (one per
// tenth) otherwise.
class Progress {
public:
    explicit Progress(std::string label);
    ~Progress();
    // done of total units ("parts", "files"; "" for bytes only), which
    // make doneBytes of totalBytes.
    void Update(std::uint64_t done, std::uint64_t total, const std::string &unit,
                std::uint64_t doneBytes, std::uint64_t totalBytes);
    void Finish();

private:
    std::string label_;
    bool terminal_;
    bool drawn_ = false;
    int lastTenth_ = -1;
    TransferRate rate_;
    TransferRate::Clock::time_point lastSample_;
    static constexpr std::chrono::milliseconds kSampleGap{100};
};
