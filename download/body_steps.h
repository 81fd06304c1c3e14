#pragma once

#include "ossbridge.h"
#include "platform/file.h"

namespace download {

// The host's progress callback with its two values.
class Reporter {
public:
    Reporter(DownloadCallback cb, int user1, int user2) : cb_(cb), user1_(user1), user2_(user2) {}

    // The host's answer; without a callback nothing is reported or refused.
    int operator()(long long done, int totalKiB, int state) const;

private:
    DownloadCallback cb_;
    int user1_;
    int user2_;
};

// The host sees a body arrive as a loop of receives of one transfer block
// each, every block full: step i takes block i (the last may be shorter),
// and every tenth step is reported, and may be refused, once its block is
// in. The download receives far larger blocks; their bytes are counted out
// into those steps here, and the file is written so that a refused step
// leaves it ending with that step's block, as the loop would.
class BodySteps {
public:
    BodySteps(platform::File &file, long long total, int totalKiB, const Reporter &report);

    // Takes the body's next bytes (none beyond total) and writes them; false
    // when the host stopped the download or a write failed.
    bool Take(const char *data, long long length);
    // The body ended early (closed, failed or silent): the loop would have
    // taken the part of a block that came as one short receive as that
    // block's step, and reported it.
    void EndEarly() const;

    bool Complete() const { return received_ >= total_; }
    long long Missing() const { return total_ - received_; }

private:
    long long EndOf(long long step) const;
    bool Write(const char *data, long long length);

    platform::File &file_;
    const long long total_;
    const long long steps_;
    const int totalKiB_;
    const Reporter &report_;
    long long received_ = 0;
    long long step_ = 0;  // the first step whose block is not all in
};

}  // namespace download
