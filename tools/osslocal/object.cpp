#include "object.h"

#include <unistd.h>

namespace osslocal {

std::string HexUpper(const std::string &bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

BodySink::BodySink(Keep keep, std::string file, std::uint64_t limit)
    : keep_(keep), file_(std::move(file)), limit_(limit), md5_ctx_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(md5_ctx_, EVP_md5(), nullptr);
    if (keep_ == Keep::kFile) {
        out_ = std::fopen(file_.c_str(), "wb");
        failed_ = out_ == nullptr;
    }
}

BodySink::~BodySink() {
    if (out_) std::fclose(out_);
    if (keep_ == Keep::kFile && !file_.empty()) ::unlink(file_.c_str());
    EVP_MD_CTX_free(md5_ctx_);
}

void BodySink::Write(const char *bytes, std::size_t length) {
    size_ += length;
    EVP_DigestUpdate(md5_ctx_, bytes, length);
    switch (keep_) {
        case Keep::kMemory:
            if (size_ > limit_)
                overflowed_ = true;
            else
                text_.append(bytes, length);
            break;
        case Keep::kFile:
            if (out_ && std::fwrite(bytes, 1, length, out_) != length) failed_ = true;
            break;
        case Keep::kNothing:
            break;
    }
}

bool BodySink::Finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(md5_ctx_, digest, &length);
    md5_.assign(reinterpret_cast<const char *>(digest), length);
    if (out_) {
        if (std::fclose(out_) != 0) failed_ = true;
        out_ = nullptr;
    }
    return !failed_;
}

std::string BodySink::HexMd5() const { return HexUpper(md5_); }

}  // namespace osslocal
