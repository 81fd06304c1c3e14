#include "download/body_steps.h"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "download/download_limits.h"

namespace download {

int Reporter::operator()(long long done, int totalKiB, int state) const {
    if (!cb_) return 0;
    return cb_(user1_, user2_, static_cast<int>(std::min<long long>(done, INT_MAX)), totalKiB,
               state);
}

BodySteps::BodySteps(platform::File &file, long long total, int totalKiB, const Reporter &report)
    : file_(file),
      total_(total),
      steps_((total + kTransferBlock - 1) / kTransferBlock),
      totalKiB_(totalKiB),
      report_(report) {}

bool BodySteps::Take(const char *data, long long length) {
    const long long reach = received_ + length;
    for (; step_ < steps_ && EndOf(step_) <= reach; ++step_) {
        if (step_ % kProgressEvery == 0 &&
            report_(step_, totalKiB_, OSS_DOWNLOAD_RUNNING) == OSS_DOWNLOAD_STOP) {
            Write(data, EndOf(step_) - received_);
            return false;
        }
    }
    return Write(data, length);
}

void BodySteps::EndEarly() const {
    if (received_ > step_ * kTransferBlock && step_ % kProgressEvery == 0)
        report_(step_, totalKiB_, OSS_DOWNLOAD_RUNNING);
}

long long BodySteps::EndOf(long long step) const {
    return std::min((step + 1) * kTransferBlock, total_);
}

bool BodySteps::Write(const char *data, long long length) {
    if (length <= 0) return true;
    received_ += length;
    return file_.Write(data, static_cast<std::size_t>(length));
}

}  // namespace download
