#include "http/body_reader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>

#include <vector>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/algorithm/string/trim.hpp>

namespace {

// A bound for a single framing line (chunk size with extensions, trailer), so
// a peer cannot make it grow without end.
constexpr std::size_t kMaxFramingLine = 8192;

// Values of every header line of that name (lower case), compared without
// case, in order.
std::vector<std::string> HeaderValues(const std::string &headerText, const std::string &name) {
    std::vector<std::string> values;
    std::size_t start = headerText.find("\r\n");
    while (start != std::string::npos) {
        start += 2;
        std::size_t end = headerText.find("\r\n", start);
        if (end == std::string::npos || end == start) break;
        std::string line = headerText.substr(start, end - start);
        std::size_t colon = line.find(':');
        if (colon != std::string::npos &&
            boost::algorithm::to_lower_copy(line.substr(0, colon)) == name) {
            values.push_back(boost::algorithm::trim_copy(line.substr(colon + 1)));
        }
        start = end;
    }
    return values;
}

// Value of the first header line of that name; false when there is none.
bool HeaderValue(const std::string &headerText, const std::string &name, std::string &value) {
    std::vector<std::string> values = HeaderValues(headerText, name);
    if (values.empty()) return false;
    value = values.front();
    return true;
}

// An HTTP/1.1 response keeps its connection unless a Connection line names
// "close"; an HTTP/1.0 one is not trusted to, whatever it says.
bool KeepsConnection(const std::string &headerText) {
    if (headerText.compare(0, 9, "HTTP/1.1 ") != 0) return false;
    for (const std::string &value : HeaderValues(headerText, "connection")) {
        std::vector<std::string> tokens;
        boost::algorithm::split(tokens, value, boost::algorithm::is_any_of(","));
        for (std::string &token : tokens) {
            if (boost::algorithm::to_lower_copy(boost::algorithm::trim_copy(token)) == "close")
                return false;
        }
    }
    return true;
}

}  // namespace

int ResponseStatus(const std::string &headerText) {
    std::size_t space = headerText.find(' ');
    return space == std::string::npos ? 0 : std::atoi(headerText.c_str() + space + 1);
}

BodyReader::BodyReader(const std::string &headerText) : persistent_(KeepsConnection(headerText)) {
    std::string value;
    // Statuses that never carry a body, whatever the head says. After an
    // interim (1xx) answer the final one is still to come on the connection,
    // so that connection is not at a response boundary.
    int status = ResponseStatus(headerText);
    if (status == 204 || status == 304) {
        framing_ = Framing::Length;
        status_ = Status::Done;
    } else if (status >= 100 && status < 200) {
        status_ = Status::Done;
    } else if (HeaderValue(headerText, "transfer-encoding", value) &&
               boost::algorithm::to_lower_copy(value).find("chunked") != std::string::npos) {
        // Chunked coding overrides any Content-Length.
        framing_ = Framing::Chunked;
    } else if (HeaderValue(headerText, "content-length", value)) {
        framing_ = Framing::Length;
        std::uint64_t length = 0;
        std::size_t i = 0;
        for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
            if (length > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) break;
            length = length * 10 + static_cast<std::uint64_t>(value[i] - '0');
        }
        if (i == 0 || i != value.size()) {
            status_ = Status::Failed;
        } else {
            remaining_ = length;
            if (length == 0) status_ = Status::Done;
        }
    }
}

BodyReader::Status BodyReader::Feed(const char *bytes, std::size_t count) {
    if (count == 0) return status_;
    if (status_ != Status::NeedMore) {
        surplus_ = true;
        return status_;
    }
    switch (framing_) {
        case Framing::ToEnd:
            body_.append(bytes, count);
            break;
        case Framing::Length: {
            // Bytes beyond the announced length are not part of this response.
            std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, count));
            body_.append(bytes, take);
            remaining_ -= take;
            if (remaining_ == 0) status_ = Status::Done;
            surplus_ = take < count;
            break;
        }
        case Framing::Chunked:
            status_ = FeedChunked(bytes, count);
            break;
    }
    return status_;
}

BodyReader::Status BodyReader::EndOfStream() {
    if (status_ == Status::NeedMore)
        status_ = framing_ == Framing::ToEnd ? Status::Done : Status::Failed;
    // Whatever the framing, the connection is over.
    persistent_ = false;
    return status_;
}

bool BodyReader::LeavesConnectionReusable() const {
    return status_ == Status::Done && framing_ != Framing::ToEnd && persistent_ && !surplus_;
}

BodyReader::Status BodyReader::FeedChunked(const char *bytes, std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
        if (chunkState_ == ChunkState::Data) {
            std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, count - i));
            body_.append(bytes + i, take);
            i += take;
            remaining_ -= take;
            if (remaining_ == 0) chunkState_ = ChunkState::DataEnd;
            continue;
        }
        char c = bytes[i++];
        if (c != '\n') {
            if (line_.size() >= kMaxFramingLine) return Status::Failed;
            line_ += c;
            continue;
        }
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
        bool ok = ChunkLine(line_);
        line_.clear();
        if (!ok) return Status::Failed;
        if (status_ == Status::Done) {
            surplus_ = i < count;
            return Status::Done;
        }
    }
    return Status::NeedMore;
}

bool BodyReader::ChunkLine(const std::string &line) {
    switch (chunkState_) {
        case ChunkState::Size: {
            std::uint64_t size = 0;
            std::size_t i = 0;
            for (; i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])); ++i) {
                if (size > std::numeric_limits<std::uint64_t>::max() / 16) return false;
                int c = std::tolower(static_cast<unsigned char>(line[i]));
                size = size * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
            }
            // Digits, then nothing but optional extensions.
            if (i == 0 ||
                (i < line.size() && line[i] != ';' && line[i] != ' ' && line[i] != '\t')) {
                return false;
            }
            remaining_ = size;
            chunkState_ = size == 0 ? ChunkState::Trailer : ChunkState::Data;
            return true;
        }
        case ChunkState::DataEnd:
            chunkState_ = ChunkState::Size;
            return line.empty();
        case ChunkState::Trailer:
            // Trailer fields are dropped; the empty line ends the body.
            if (line.empty()) status_ = Status::Done;
            return true;
        case ChunkState::Data:
            break;
    }
    return false;
}
