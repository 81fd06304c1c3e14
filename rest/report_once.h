#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "http/http.h"
#include "rest/result_callback.h"
#include "rest/service_constants.h"

// Holds a request's ResultCallback inside a response handler and calls it at
// most once. A handler that fails before it has reported reports a request
// without response instead, so its caller always hears back.
class ReportOnce {
public:
    explicit ReportOnce(ResultCallback callback) : callback_(std::move(callback)) {}
    ReportOnce(const ReportOnce &) = delete;
    ReportOnce &operator=(const ReportOnce &) = delete;

    void operator()(int code, const std::string &message, void *data) {
        if (done_) return;
        done_ = true;
        if (callback_) callback_(code, message, data);
    }

    // After a failure inside the handler; swallows what the callback throws.
    void Failed(const char *message) noexcept {
        try {
            (*this)(kNoResponse, message, nullptr);
        } catch (...) {
        }
    }

    // Hands the callback on to a further request (the next listing page).
    ResultCallback Release() {
        done_ = true;
        return std::move(callback_);
    }

private:
    ResultCallback callback_;
    bool done_ = false;
};

// The answers with nothing to read: no response at all (-1 and the
// connection error), or a response without a body or without the record to
// fill (its status and an empty message). True when it has reported.
bool ReportUnreadable(ReportOnce &report, int status, bool readable);

// Reports the status and the whole body as text, for answers whose body is
// passed on unread.
void ReportStatusAndBody(const HeaderMap &headers, std::unique_ptr<char[]> body, std::size_t length,
                         ResultCallback callback);
