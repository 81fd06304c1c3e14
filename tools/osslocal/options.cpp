#include "options.h"

#include <boost/program_options.hpp>

#include <sstream>

namespace osslocal {

namespace po = boost::program_options;

ParseResult ParseOptions(int argc, char **argv, Options *options, std::string *message) {
    po::options_description described(
        "osslocal: a local object storage service for tests and benchmarks.\n"
        "Prints 'osslocal ready http=P https=P control=P' on standard output once it\n"
        "listens (-1 for a listener that is off) and runs until SIGTERM or SIGINT.\n\n"
        "Options");
    std::string storage = "memory";
    std::string signatures = "v1,v4";
    std::vector<std::string> key_pairs, faults, public_read;
    described.add_options()("help,h", "print this usage")(
        "endpoint", po::value(&options->endpoint)->default_value(options->endpoint),
        "endpoint domain; buckets are <bucket>.<endpoint>")(
        "address", po::value(&options->address)->default_value(options->address),
        "address to listen on")("http-port",
                                po::value(&options->http_port)->default_value(options->http_port),
                                "plain HTTP port (0: any free port, -1: off)")(
        "https-port", po::value(&options->https_port)->default_value(options->https_port),
        "HTTPS port, listened on when --cert is given (0: any free port)")(
        "cert", po::value(&options->cert_file), "server certificate chain (PEM)")(
        "key", po::value(&options->key_file), "server private key (PEM); default: the --cert file")(
        "control-port", po::value(&options->control_port)->default_value(options->control_port),
        "control API port on 127.0.0.1 (0: any free port, -1: off)")(
        "bucket", po::value(&options->buckets)->composing(), "create this bucket (repeatable)")(
        "key-pair", po::value(&key_pairs)->composing(),
        "accept the access key ID:SECRET, or ID:SECRET:TOKEN, which then must carry that "
        "security token (repeatable)")(
        "public-read", po::value(&public_read)->composing(),
        "let anonymous requests read the objects of this bucket (repeatable); buckets are "
        "private otherwise")("storage", po::value(&storage)->default_value(storage),
                             "memory, disk or discard")("folder", po::value(&options->folder),
                                                        "folder for --storage disk")(
        "fault", po::value(&faults)->composing(),
        "fault rule, e.g. method=PUT,sub=partNumber,nth=2,action=status,status=503 (repeatable)")(
        "log-file", po::value(&options->log_file),
        "append the JSON-lines request log to this file")(
        "max-skew", po::value(&options->max_skew_seconds)->default_value(options->max_skew_seconds),
        "seconds a request Date may differ from the clock")(
        "clock-ahead",
        po::value(&options->clock_ahead_seconds)->default_value(options->clock_ahead_seconds),
        "seconds the service's clock runs ahead of the machine's")(
        "region", po::value(&options->region), "region V4 signatures must name (default: any)")(
        "signatures", po::value(&signatures)->default_value(signatures),
        "accepted signatures, a list of v1 (OSS and AWS HMAC-SHA1) and v4 (OSS4-HMAC-SHA256)")(
        "idle-limit", po::value(&options->idle_limit_ms)->default_value(options->idle_limit_ms),
        "milliseconds a kept connection may wait for its next request (0: without end)");
    std::ostringstream usage;
    usage << described;
    po::variables_map values;
    try {
        po::store(po::command_line_parser(argc, argv).options(described).run(), values);
        po::notify(values);
    } catch (const std::exception &error) {
        *message = std::string("osslocal: ") + error.what() + "\n(see osslocal --help)";
        return ParseResult::kError;
    }
    if (values.count("help")) {
        *message = usage.str();
        return ParseResult::kHelp;
    }
    auto fail = [message](const std::string &why) {
        *message = "osslocal: " + why + "\n(see osslocal --help)";
        return ParseResult::kError;
    };
    for (const auto &pair : key_pairs) {
        size_t colon = pair.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == pair.size())
            return fail("--key-pair wants ID:SECRET or ID:SECRET:TOKEN");
        std::string id = pair.substr(0, colon), secret = pair.substr(colon + 1);
        size_t second = secret.find(':');
        if (second != std::string::npos) {
            std::string token = secret.substr(second + 1);
            secret.resize(second);
            if (secret.empty() || token.empty())
                return fail("--key-pair wants ID:SECRET or ID:SECRET:TOKEN");
            options->tokens[id] = token;
        }
        options->keys[id] = secret;
    }
    for (const auto &bucket : public_read) {
        if (bucket.empty()) return fail("--public-read wants a bucket name");
        options->public_read.insert(bucket);
    }
    if (storage == "memory") {
        options->mode = StorageMode::kMemory;
    } else if (storage == "disk") {
        options->mode = StorageMode::kDisk;
        if (options->folder.empty()) return fail("--storage disk needs --folder");
    } else if (storage == "discard") {
        options->mode = StorageMode::kDiscard;
    } else {
        return fail("unknown storage mode '" + storage + "'");
    }
    options->accept_v1 = options->accept_v4 = false;
    std::stringstream names(signatures);
    std::string name;
    while (std::getline(names, name, ',')) {
        if (name == "v1")
            options->accept_v1 = true;
        else if (name == "v4")
            options->accept_v4 = true;
        else
            return fail("unknown signature '" + name + "' in --signatures (v1, v4)");
    }
    if (!options->accept_v1 && !options->accept_v4) return fail("--signatures accepts none");
    for (const auto &text : faults) {
        FaultRule rule;
        std::string error;
        if (!ParseFaultRule(text, &rule, &error)) return fail(error);
        options->faults.push_back(rule);
    }
    for (int port : {options->http_port, options->https_port, options->control_port})
        if (port < -1 || port > 65535) return fail("port out of range: " + std::to_string(port));
    if (options->idle_limit_ms < 0) return fail("--idle-limit must not be negative");
    if (options->key_file.empty()) options->key_file = options->cert_file;
    if (options->endpoint.empty()) return fail("--endpoint must not be empty");
    return ParseResult::kRun;
}

}  // namespace osslocal
