// ScratchFolder: a fresh, empty folder under the system's temporary folder
// for the life of the object, removed with everything in it. Portable, so
// the same tests run on Linux and under Wine.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>

namespace scratch {

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string &tag = "ossbridge") {
        std::random_device seed;
        std::mt19937 pick(seed());
        std::error_code error;
        const std::filesystem::path base = std::filesystem::temp_directory_path(error);
        // create_directory is false for a name taken already: pick another.
        for (int attempt = 0; attempt < 100 && root_.empty(); ++attempt) {
            std::filesystem::path candidate = base / (tag + "-" + std::to_string(pick()));
            if (std::filesystem::create_directory(candidate, error)) root_ = candidate;
        }
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    // With "/" as separator on every system (Windows reads it too); empty
    // when no folder could be made.
    std::string Path() const { return root_.generic_string(); }
    // The path of `relative` inside the folder, with "/" between the two.
    std::string At(const std::string &relative) const { return Path() + "/" + relative; }

    // Writes `content` to `relative` (UTF-8), making the folders on the way.
    void Write(const std::string &relative, const std::string &content) const {
        std::filesystem::path file = root_ / std::filesystem::u8path(relative);
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
        std::ofstream(file, std::ios::binary) << content;
    }

private:
    std::filesystem::path root_;
};

}  // namespace scratch
