#pragma once

#include <memory>
#include <string>
#include <vector>

#include "rest/object_list.h"
#include "rest/oss_api.h"
#include "rest/result_callback.h"
#include "tests/rest/fake_http.h"

// What one callback call carried, copied during the call (the listing and
// the name list are gone once it returns).
struct Outcome {
    int code = 0;
    std::string message;
    bool hasData = false;
    std::vector<std::string> names;
    std::vector<objectItem> items;
    std::vector<std::string> prefixes;
};

// Collects every callback call of the requests it hands callbacks to.
class Results {
public:
    ResultCallback Plain() {
        return [this](int code, const std::string &message, void *data) {
            calls.push_back(Outcome{code, message, data != nullptr, {}, {}, {}});
        };
    }
    ResultCallback BucketNames() {
        return [this](int code, const std::string &message, void *data) {
            Outcome outcome{code, message, data != nullptr, {}, {}, {}};
            if (data) outcome.names = *static_cast<std::vector<std::string> *>(data);
            calls.push_back(outcome);
        };
    }
    ResultCallback Listing() {
        return [this](int code, const std::string &message, void *data) {
            Outcome outcome{code, message, data != nullptr, {}, {}, {}};
            if (data) {
                const objectList &list = *static_cast<objectList *>(data);
                for (const auto &item : list.items) outcome.items.push_back(*item);
                outcome.prefixes = list.commonPrefixes;
            }
            calls.push_back(outcome);
        };
    }

    std::vector<Outcome> calls;
};

// A client over a fake front, for the endpoint "oss-cn-hangzhou.aliyuncs.com".
struct FakeClient {
    FakeClient()
        : front(new FakeHttp("oss-cn-hangzhou.aliyuncs.com")),
          api(std::make_shared<COssApi>(std::unique_ptr<CHttp>(front))),
          watch(api) {}
    // Requests left unanswered hold the client through their handlers, and
    // the client owns the front that holds them: drop them to part the two.
    ~FakeClient() {
        if (std::shared_ptr<COssApi> alive = watch.lock()) front->sent.clear();
    }
    FakeClient(const FakeClient &) = delete;
    FakeClient &operator=(const FakeClient &) = delete;

    FakeHttp *front;  // owned by api
    std::shared_ptr<COssApi> api;
    std::weak_ptr<COssApi> watch;
};
