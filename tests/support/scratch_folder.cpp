#include "support/scratch_folder.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

// Paths are UTF-8 here on every system (on Windows a narrow path would be
// read in the ANSI code page).
fs::path Native(const std::string &path) { return fs::u8path(path); }

void MakeParent(const fs::path &path) {
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
}

}  // namespace

ScratchFolder::ScratchFolder() {
    // create_directory is false for a name taken already: pick another.
    std::random_device seed;
    std::mt19937 pick(seed());
    const fs::path base = fs::temp_directory_path();
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        fs::path candidate = base / ("ossbridge-test-" + std::to_string(pick()));
        std::error_code error;
        if (fs::create_directory(candidate, error)) path_ = candidate.generic_u8string();
    }
    if (path_.empty()) throw std::runtime_error("cannot make a scratch folder");
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(Native(path_), ignored);
}

std::string ScratchFolder::Path(const std::string &relative) const {
    return relative.empty() ? path_ : path_ + "/" + relative;
}

std::string ScratchFolder::Write(const std::string &relative, const std::string &bytes) const {
    std::string path = Path(relative);
    MakeParent(Native(path));
    std::ofstream out(Native(path), std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

std::string ScratchFolder::Sized(const std::string &relative, std::uint64_t size) const {
    std::string path = Write(relative, "");
    std::error_code error;
    fs::resize_file(Native(path), size, error);
    if (error) throw std::runtime_error("cannot size " + path);
    return path;
}

std::string ScratchFolder::MakeFolder(const std::string &relative) const {
    std::string path = Path(relative);
    std::error_code error;
    fs::create_directories(Native(path), error);
    if (error) throw std::runtime_error("cannot make " + path);
    return path;
}

std::string ScratchFolder::Read(const std::string &relative) const {
    std::ifstream in(Native(Path(relative)), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace testsupport
