// Fault rules: make the Nth request that matches a verb, a path pattern and a
// sub-resource fail in a chosen way.
//
// Text form, used on the command line and by the control API:
//   method=PUT,path=/dir/*,sub=partNumber,nth=2,times=1,action=status,status=503
// method: verb or empty for any; path: glob ("*" any run, "?" one byte) over
// the decoded object path ("/" for bucket-level requests); sub: a query
// parameter that must be present; nth: the first matching request (counted
// from 1) that fires; times: how many matching requests fire from there
// (0: all of them); request: only the request with that number on its
// connection (from 1) matches, as a server with a limit of requests per
// connection sees it; action: status (answer status with an error document,
// code= names its Code), close (close the connection without an answer),
// stall (wait ms= milliseconds, or forever without ms, before answering),
// truncate (send the head and only half of the body, then close), chunked
// (answer normally with a chunked body), close-after (answer normally, then
// close the connection without announcing it), idle-close (answer normally,
// then close the connection once it has been idle ms= milliseconds, default
// 0). The last two are what a client's kept connection meets when a server
// ends it.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace osslocal {

enum class FaultAction { kStatus, kClose, kStall, kTruncate, kChunked, kCloseAfter, kIdleClose };

struct FaultRule {
    int id = 0;
    std::string text;  // as given
    std::string method;
    std::string path = "*";
    std::string sub;
    int nth = 1;
    int times = 1;
    long request = 0;  // number on the connection; 0: any
    FaultAction action = FaultAction::kStatus;
    int status = 500;
    std::string code;
    long stall_ms = -1;  // stall: -1 forever; idle-close: the idle time (-1 as 0)
    int seen = 0;
    int fired = 0;
};

bool ParseFaultRule(const std::string &text, FaultRule *rule, std::string *error);
bool GlobMatch(const std::string &pattern, const std::string &text);

class Faults {
public:
    int Add(FaultRule rule);
    void Clear();
    // Counts the request against every matching rule; returns the first that
    // fires. on_connection: the request's number on its connection, from 1.
    std::optional<FaultRule> Match(const std::string &method, const std::string &path,
                                   const std::vector<std::string> &query_names,
                                   unsigned long long on_connection);
    // One JSON object per line: id, rule, seen, fired.
    std::string Describe() const;

private:
    mutable std::mutex mutex_;
    std::vector<FaultRule> rules_;
    int next_id_ = 1;
};

}  // namespace osslocal
