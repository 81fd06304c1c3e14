#pragma once

#include <cstdint>
#include <string>
#include <vector>

// "1.5 MiB", "512 B": sizes for people.
std::string HumanSize(std::uint64_t bytes);

// Prints rows as columns padded to the widest cell (UTF-8 aware, CJK wide).
void PrintTable(const std::vector<std::vector<std::string>> &rows);

// A progress bar on a terminal; plain lines (one per tenth) otherwise.
class Progress {
public:
    explicit Progress(std::string label);
    ~Progress();
    void Update(std::uint64_t done, std::uint64_t total, const std::string &unit);
    void Finish();

private:
    std::string label_;
    bool terminal_;
    bool drawn_ = false;
    int lastTenth_ = -1;
};
