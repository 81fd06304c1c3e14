#pragma once

#include <string>
#include <vector>

#include "session.h"

// Each command returns the program's exit status: 0 only on success.
using Args = std::vector<std::string>;

int CmdBuckets(Session &session, const Args &args);
int CmdList(Session &session, const Args &args);
int CmdUrl(Session &session, const Args &args);
int CmdPut(Session &session, const Args &args);
int CmdRemove(Session &session, const Args &args);
int CmdGet(Session &session, const Args &args);

// Lists one folder through the library; false (with a message) on failure.
bool ListFolder(Session &session, const std::string &bucketGbk, const std::string &prefixGbk,
                std::string &document);
