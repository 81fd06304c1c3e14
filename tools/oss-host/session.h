#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "library.h"
#include "mailbox.h"

struct Options {
    std::string keyId;
    std::string keySecret;
    // Temporary credentials' third part; passed to the library through the
    // environment, never printed.
    std::string securityToken;
    // url: seconds a presigned address stays valid; "" for the plain address.
    std::string expires;
    std::string library;
    // Service settings for the library; empty: its environment and defaults.
    std::string endpoint;
    std::string region;
    std::string signature;
    bool json = false;
    int timeoutSeconds = 60;
};

// Set by Ctrl-C; commands that can stop read it while they wait.
extern std::atomic<bool> interrupted;

// One command's use of the library: login on demand, logout at the end.
class Session {
public:
    Session(const Library &library, const Options &options);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    const Library &lib() const { return library_; }
    const Options &options() const { return options_; }

    // Logs in with the given credentials; false (and a message) without them.
    bool Login();
    // Logs in when credentials are given (a private object needs them), else
    // stays anonymous; false (and a message) for credentials given in part.
    bool LoginIfGiven();
    // Waits for the next callback of `kind`. Gives up (false, with a message)
    // after the time limit passes with no callback; returns false at once
    // when `stopOnInterrupt` is set and Ctrl-C was pressed.
    bool Wait(Event &event, Event::Kind kind, bool stopOnInterrupt = false);
    // Like Wait, but only for `quietMs` and without a message.
    bool Poll(Event &event, Event::Kind kind, int quietMs);

private:
    const Library &library_;
    const Options &options_;
    bool loggedIn_ = false;
};

// One clear line on stderr.
void Fail(const std::string &what);
