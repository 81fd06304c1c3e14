// oss-host: a command-line host of libossbridge, and the example a host
// author reads first. It loads the library with dlopen and uses only its
// public exports.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>

#include <boost/program_options.hpp>

#include "commands.h"
#include "ossbridge.h"

namespace po = boost::program_options;

namespace {

const char kUsage[] =
    "usage: oss-host [options] COMMAND ARGS...\n"
    "commands:\n"
    "  buckets                              list the account's buckets\n"
    "  ls BUCKET [PREFIX]                   list one folder\n"
    "  url BUCKET PREFIX NAME               print an object's public address\n"
    "  put BUCKET PREFIX LOCALPATH [NAME]   upload a file or a folder tree (Ctrl-C stops)\n"
    "  rm BUCKET PREFIX NAME                delete an object (NAME \"\": the folder PREFIX\n"
    "                                       and everything in it)\n"
    "  get URL LOCALPATH                    download an object address\n";

extern "C" void OnInterrupt(int) { interrupted.store(true); }

std::string FromEnvironment(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

// The library reads its service settings from the environment when it logs
// in; a flag given here replaces the variable for this run.
void PassSetting(const char *variable, const std::string &flagValue) {
    if (!flagValue.empty()) setenv(variable, flagValue.c_str(), 1);
}

}  // namespace

int main(int argc, char **argv) {
    Options options;
    std::string command;
    Args args;
    po::options_description visible("options");
    visible.add_options()("help,h", "show this help")("key-id", po::value(&options.keyId),
                                                      "access key id (or OSS_ACCESS_KEY_ID)")(
        "key-secret", po::value(&options.keySecret),
        "access key secret (or OSS_ACCESS_KEY_SECRET)")(
        "endpoint", po::value(&options.endpoint),
        "service endpoint host name, e.g. oss-cn-hangzhou.aliyuncs.com "
        "(or " OSSBRIDGE_ENDPOINT_VARIABLE
        ")")("region", po::value(&options.region),
             "region id, e.g. cn-hangzhou (or " OSSBRIDGE_REGION_VARIABLE
             "; default: from the endpoint's name)")("signature", po::value(&options.signature),
                                                     "v1 or v4 (or " OSSBRIDGE_SIGNATURE_VARIABLE
                                                     "; default: v4 where a region is known)")(
        "library", po::value(&options.library), "path of libossbridge.so")(
        "json", po::bool_switch(&options.json), "print the library's documents unchanged")(
        "timeout", po::value(&options.timeoutSeconds)->default_value(60),
        "seconds to wait for the library's next answer");
    po::options_description hidden;
    hidden.add_options()("command", po::value(&command))("args", po::value(&args));
    po::options_description all;
    all.add(visible).add(hidden);
    po::positional_options_description positional;
    positional.add("command", 1).add("args", -1);
    po::variables_map values;
    try {
        po::store(po::command_line_parser(argc, argv).options(all).positional(positional).run(),
                  values);
        po::notify(values);
    } catch (const std::exception &error) {
        std::cerr << "oss-host: " << error.what() << "\n" << kUsage << visible;
        return 2;
    }
    if (values.count("help") || command.empty()) {
        std::cout << kUsage << visible;
        return command.empty() && !values.count("help") ? 2 : 0;
    }
    if (options.keyId.empty()) options.keyId = FromEnvironment("OSS_ACCESS_KEY_ID");
    if (options.keySecret.empty()) options.keySecret = FromEnvironment("OSS_ACCESS_KEY_SECRET");
    if (options.timeoutSeconds <= 0) options.timeoutSeconds = 60;
    PassSetting(OSSBRIDGE_ENDPOINT_VARIABLE, options.endpoint);
    PassSetting(OSSBRIDGE_REGION_VARIABLE, options.region);
    PassSetting(OSSBRIDGE_SIGNATURE_VARIABLE, options.signature);

    static const std::map<std::string, int (*)(Session &, const Args &)> commands = {
        {"buckets", CmdBuckets}, {"ls", CmdList},   {"url", CmdUrl},
        {"put", CmdPut},         {"rm", CmdRemove}, {"get", CmdGet},
    };
    auto found = commands.find(command);
    if (found == commands.end()) {
        std::cerr << "oss-host: unknown command " << command << "\n" << kUsage;
        return 2;
    }
    Library library;
    std::string error;
    if (!LoadLibrary(options.library, library, error)) {
        std::cerr << "oss-host: " << error << "\n";
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigaction(SIGINT, &action, nullptr);
    Session session(library, options);
    return found->second(session, args);
}
