#include "session.h"

#include <chrono>
#include <iostream>

std::atomic<bool> interrupted{false};

Session::Session(const Library &library, const Options &options)
    : library_(library), options_(options) {}

Session::~Session() {
    if (loggedIn_) library_.LogOut_Oss();
}

bool Session::Login() {
    if (options_.keyId.empty() || options_.keySecret.empty()) {
        Fail(
            "no credentials: give --key-id and --key-secret, or set OSS_ACCESS_KEY_ID and "
            "OSS_ACCESS_KEY_SECRET");
        return false;
    }
    int code = library_.Login_Oss(options_.keyId.c_str(), options_.keySecret.c_str());
    if (code != OSS_OK) {
        Fail("login refused (code " + std::to_string(code) + ")");
        return false;
    }
    loggedIn_ = true;
    return true;
}

bool Session::LoginIfGiven() {
    const Options &o = options_;
    if (o.keyId.empty() && o.keySecret.empty() && o.securityToken.empty()) return true;
    return Login();
}

bool Session::Wait(Event &event, Event::Kind kind, bool stopOnInterrupt) {
    using namespace std::chrono;
    auto deadline = steady_clock::now() + seconds(options_.timeoutSeconds);
    // Short slices so that Ctrl-C is noticed while nothing arrives.
    while (steady_clock::now() < deadline) {
        if (stopOnInterrupt && interrupted.load()) return false;
        if (Inbox().Wait(event, milliseconds(200)) && event.kind == kind) return true;
    }
    Fail("no answer from the library within " + std::to_string(options_.timeoutSeconds) +
         " s (--timeout)");
    return false;
}

bool Session::Poll(Event &event, Event::Kind kind, int quietMs) {
    using namespace std::chrono;
    auto deadline = steady_clock::now() + milliseconds(quietMs);
    while (steady_clock::now() < deadline) {
        if (Inbox().Wait(event, milliseconds(50)) && event.kind == kind) return true;
    }
    return false;
}

void Fail(const std::string &what) { std::cerr << "oss-host: " << what << std::endl; }
