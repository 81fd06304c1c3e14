// oss-host: a command-line host of libossbridge, and the example a host
// author reads first. It loads the library with dlopen and uses only its
// public exports.
#include <csignal>
#include <cstdlib>
#include <cstring>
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
    "      [--expires SECONDS]              (with credentials: a presigned address)\n"
    "  put BUCKET PREFIX LOCALPATH [NAME]   upload a file or a folder tree (Ctrl-C stops)\n"
    "  rm BUCKET PREFIX NAME                delete an object (NAME \"\": the folder PREFIX\n"
    "                                       and everything in it)\n"
    "  get URL LOCALPATH                    download an object address (with\n"
    "                                       credentials given: as that login)\n";

// Settings the library reads from the environment at login and when it
// builds an address.
const char kSecurityTokenVariable[] = "OSSBRIDGE_SECURITY_TOKEN";
const char kUrlExpiresVariable[] = "OSSBRIDGE_URL_EXPIRES";
// Flags whose values are secrets, and the shortest abbreviation of theirs
// that the parser still tells apart from the other flags.
const char *const kSecretFlags[] = {"--key-secret", "--security-token"};
constexpr std::size_t kShortestFlag = 4;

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

// Overwrites the secret and the token given on the command line, so that
// other users' process listings no longer show them (the environment
// variables never show there). Takes the flags' abbreviations, as the
// parser does.
void HideSecrets(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::size_t equals = arg.find('=');
        std::string name = arg.substr(0, equals);
        bool secret = false;
        for (const std::string flag : kSecretFlags)
            secret |= name.size() >= kShortestFlag && flag.compare(0, name.size(), name) == 0;
        if (!secret) continue;
        char *value = equals == std::string::npos ? (i + 1 < argc ? argv[++i] : nullptr)
                                                  : argv[i] + equals + 1;
        if (value) std::memset(value, 'x', std::strlen(value));
    }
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
        "security-token", po::value(&options.securityToken),
        "security token of temporary credentials (or OSSBRIDGE_SECURITY_TOKEN, which other "
        "users cannot see)")("expires", po::value(&options.expires),
                             "url: seconds the presigned address stays valid (needs credentials)")(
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
    HideSecrets(argc, argv);
    if (values.count("help") || command.empty()) {
        std::cout << kUsage << visible;
        return command.empty() && !values.count("help") ? 2 : 0;
    }
    if (options.keyId.empty()) options.keyId = FromEnvironment("OSS_ACCESS_KEY_ID");
    if (options.keySecret.empty()) options.keySecret = FromEnvironment("OSS_ACCESS_KEY_SECRET");
    if (options.securityToken.empty())
        options.securityToken = FromEnvironment(kSecurityTokenVariable);
    if (options.timeoutSeconds <= 0) options.timeoutSeconds = 60;
    if (!options.expires.empty() && command != "url") {
        std::cerr << "oss-host: --expires is an option of url\n" << kUsage;
        return 2;
    }
    PassSetting(kSecurityTokenVariable, options.securityToken);
    PassSetting(kUrlExpiresVariable, options.expires);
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
