// Fault rules: make the Nth request that matches a verb, a path pattern and a
// sub-resource fail in a chosen way.
//
// Text form, used on the command line and by the control API:
//   method=PUT,path=/dir/*,sub=partNumber,nth=2,times=1,action=status,status=503
// method: verb or empty for any; path: glob ("*" any run, "?" one byte) over
// the decoded object path ("/" for bucket-level requests); sub: a query
// parameter that must be present; nth: the first matching request (counted
// from 1) that fires; times: how many matching requests fire from there
// (0: all of them); action: status (answer status with an error document,
// code= names its Code), close (close the connection without an answer),
// stall (wait ms= milliseconds, or forever without ms, before answering),
// truncate (send the head and only half of the body, then close), chunked
// (answer normally with a chunked body).
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace osslocal {

enum class FaultAction { kStatus, kClose, kStall, kTruncate, kChunked };

struct FaultRule {
  int id = 0;
  std::string text;  // as given
  std::string method;
  std::string path = "*";
  std::string sub;
  int nth = 1;
  int times = 1;
  FaultAction action = FaultAction::kStatus;
  int status = 500;
  std::string code;
  long stall_ms = -1;  // -1: forever
  int seen = 0;
  int fired = 0;
};

bool ParseFaultRule(const std::string& text, FaultRule* rule, std::string* error);
bool GlobMatch(const std::string& pattern, const std::string& text);

class Faults {
 public:
  int Add(FaultRule rule);
  void Clear();
  // Counts the request against every matching rule; returns the first that fires.
  std::optional<FaultRule> Match(const std::string& method, const std::string& path,
                                 const std::vector<std::string>& query_names);
  // One JSON object per line: id, rule, seen, fired.
  std::string Describe() const;

 private:
  mutable std::mutex mutex_;
  std::vector<FaultRule> rules_;
  int next_id_ = 1;
};

}  // namespace osslocal
