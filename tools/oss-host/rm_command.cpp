// rm: one object, or a whole folder (an empty NAME with the folder as PREFIX).
#include <iostream>

#include "codes.h"
#include "commands.h"
#include "gbk.h"

namespace {

// A folder deletion answers once per batch of 1000 keys and does not say
// which batch is the last, so the host waits until the answers stop.
constexpr int kSettleMs = 1500;

}  // namespace

int CmdRemove(Session &session, const Args &args) {
    if (args.size() != 3) {
        Fail("usage: oss-host rm BUCKET PREFIX NAME   (NAME \"\" deletes the folder PREFIX)");
        return 2;
    }
    std::string prefix = args[1];
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    if (!session.Login()) return 1;
    int code = session.lib().DeleteOssFile(Utf8ToGbk(args[0]).c_str(), Utf8ToGbk(prefix).c_str(),
                                           Utf8ToGbk(args[2]).c_str(), 0, 0, OnDeleteResult);
    if (code != 0) {
        Fail("deletion did not start: " + ExportCodeText(code));
        return 1;
    }
    Event event;
    if (!session.Wait(event, Event::Delete)) return 1;
    int batches = 0, failures = 0, missing = 0;
    do {
        if (event.code == 0) {
            ++batches;
        } else if (event.code == 14) {
            ++missing;
            Fail("not found: " + GbkToUtf8(event.text));
        } else {
            ++failures;
            Fail("deletion failed: " + DeleteCodeText(event.code));
        }
    } while (session.Poll(event, Event::Delete, kSettleMs));
    if (batches > 0)
        std::cout << "deleted " << args[0] << "/" << prefix << args[2] << " (" << batches
                  << (batches == 1 ? " request)\n" : " requests)\n");
    return failures == 0 && missing == 0 && batches > 0 ? 0 : 1;
}
