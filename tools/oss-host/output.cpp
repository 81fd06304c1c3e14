#include "output.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace {

// Display columns of a UTF-8 text: East Asian wide characters take two.
std::size_t DisplayWidth(const std::string &text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        width += len >= 3 ? 2 : 1;
        i += len;
    }
    return width;
}

}  // namespace

std::string HumanSize(std::uint64_t bytes) {
    static const char *units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    }
    return text;
}

void PrintTable(const std::vector<std::vector<std::string>> &rows) {
    std::vector<std::size_t> widths;
    for (const auto &row : rows) {
        if (widths.size() < row.size()) widths.resize(row.size(), 0);
        for (std::size_t i = 0; i < row.size(); ++i)
            widths[i] = std::max(widths[i], DisplayWidth(row[i]));
    }
    for (const auto &row : rows) {
        std::string line;
        for (std::size_t i = 0; i < row.size(); ++i) {
            line += row[i];
            if (i + 1 < row.size()) line += std::string(widths[i] - DisplayWidth(row[i]) + 2, ' ');
        }
        std::cout << line << '\n';
    }
}

std::string ProgressText(std::uint64_t done, std::uint64_t total, const std::string &unit,
                         std::uint64_t doneBytes, std::uint64_t totalBytes,
                         const TransferRate &rate) {
    std::uint64_t percent = total ? std::min<std::uint64_t>(done * 100 / total, 100) : 0;
    std::string text = std::to_string(percent) + "%";
    if (!unit.empty())
        text += " " + std::to_string(done) + "/" + std::to_string(total) + " " + unit + ",";
    text += " " + HumanSize(doneBytes) + " / " + HumanSize(totalBytes) + ", " +
            HumanRate(rate.BytesPerSecond()) + ", " + TimeLeft(rate.SecondsLeft(totalBytes));
    return text;
}

Progress::Progress(std::string label) : label_(std::move(label)), terminal_(isatty(1) == 1) {
    lastSample_ = TransferRate::Clock::now();
    rate_.Record(lastSample_, 0);
}

Progress::~Progress() { Finish(); }

void Progress::Update(std::uint64_t done, std::uint64_t total, const std::string &unit,
                      std::uint64_t doneBytes, std::uint64_t totalBytes) {
    // A download reports every block: the rate needs a sample now and then,
    // and the line changes only as often as anyone can read it.
    TransferRate::Clock::time_point now = TransferRate::Clock::now();
    bool last = done >= total;
    bool due = last || now - lastSample_ >= kSampleGap;
    if (due) {
        rate_.Record(now, doneBytes);
        lastSample_ = now;
    }
    int percent = total ? static_cast<int>(std::min<std::uint64_t>(done * 100 / total, 100)) : 0;
    if (terminal_) {
        if (!due && drawn_) return;
        const int width = 30;
        int filled = percent * width / 100;
        // Back to the line's start, and clear what a longer line left.
        std::printf("\r%s [%s%s] %s\033[K", label_.c_str(),
                    std::string(static_cast<std::size_t>(filled), '#').c_str(),
                    std::string(static_cast<std::size_t>(width - filled), '.').c_str(),
                    ProgressText(done, total, unit, doneBytes, totalBytes, rate_).c_str());
        std::fflush(stdout);
        drawn_ = true;
        return;
    }
    int tenth = percent / 10;
    if (tenth == lastTenth_) return;
    lastTenth_ = tenth;
    if (!due) rate_.Record(now, doneBytes);
    std::printf("%s %s\n", label_.c_str(),
                ProgressText(done, total, unit, doneBytes, totalBytes, rate_).c_str());
    std::fflush(stdout);
}

void Progress::Finish() {
    if (drawn_) std::printf("\n");
    drawn_ = false;
}
