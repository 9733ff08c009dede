// velquor-docstore: the standalone document database server, with the game's rules and checks.
#include "app/server/GameServerSetup.h"
#include "docstore/Server.h"

#include <CLI/CLI.hpp>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <cstdio>
#include <iostream>
#include <pthread.h>

#ifndef VQ_VERSION
// Fallbacks for builds that do not define the version or build text; both are joined into the
// --version output.
#define VQ_VERSION "0.0.0"
#endif
#ifndef VQ_BUILD
#define VQ_BUILD "unknown build"
#endif

// Runs in a fixed order: defaults, option parsing, the print-and-exit flags, the secret, the log,
// then the server, and finally the wait for a stop signal. It returns 0 after a normal stop or a
// print request, 1 when the secret, log or server setup fails, and 2 for a bad command line.
int main(int argc, char** argv) {
    vq::docstore::ServerOptions o;
    o.port = 8088;
    o.dataPath = "velquor-docstore.db";
    std::string logFile;
    bool noFsync = false;
    bool printRules = false;
    std::string collectorSecretFile;
    bool verifyRuns = false;
    bool noConsole = false;
    // The game's boards are paged by collectibles, then high score; players are found by name.
    o.consoleIndexes = {"collectibleCount desc, highScore desc", "userName:string"};
    // The verifier's settings get their defaults before the options are declared, because
    // capture_default_str copies the current value into the help text at that moment. A default
    // changed later would not show up in --help.
    velquor::RunVerifierSettings verify;
    verify.verifierPath = velquor::RunVerifierHook::DefaultVerifierPath();

    CLI::App app{"velquor-docstore: a document database server speaking the Cloud Firestore REST v1 subset "
                 "the game uses, stored in SQLite."};
    app.add_option("--host", o.host, "address to listen on")->capture_default_str();
    // Port 0 leaves the choice to the system, so the number to report is the one Start returns and
    // not this option.
    app.add_option("--port", o.port, "port to listen on (0: any free port)")->capture_default_str()->check(CLI::Range(0, 65535));
    app.add_option("--data", o.dataPath, "the SQLite file (created when absent)")->capture_default_str();
    // ExistingFile is checked while parsing, so a mistyped path ends the program with code 2
    // before any server work. The paths for the data and key files have no such check, since those
    // files are created when absent.
    app.add_option("--rules", o.rulesPath, "access rules file (JSON) replacing the built-in rules")->check(CLI::ExistingFile);
    app.add_flag("--open", o.open, "allow every operation on every document (development only)");
    app.add_option("--auth-key", o.authKeyPath, "file of the key that signs identity tokens (default: the data file + .key; made when absent)");
    app.add_option("--collector-secret-file", collectorSecretFile, "file holding the api_secret /mp/collect requires (default: any)")
        ->check(CLI::ExistingFile);
    app.add_option("--threads", o.threads, "worker threads running writes and lists, which may wait (0: 64)")
        ->capture_default_str()->check(CLI::Range(0, 4096));
    app.add_option("--indexes", o.indexesPath,
                   "composite indexes to keep (the hosted service's firestore.indexes.json form) replacing the built-in ones")
        ->check(CLI::ExistingFile);
    // The option works in MiB while the server setting is in bytes, so the default is shifted down
    // here and the result shifted back after parsing: 64 becomes 64 << 20, or 67108864 bytes. The
    // upper limit of 1 << 20 MiB becomes 2^40 bytes, which fits in 64 bits.
    std::size_t countCacheMiB = o.countCacheBytes >> 20;
    app.add_option("--count-cache-mb", countCacheMiB,
                   "memory (MiB) for the structures that count index ranges in O(log n) (0: counts walk the index)")
        ->capture_default_str()->check(CLI::Range(0, 1 << 20));
    app.add_option("--max-connections", o.maxConnections,
                   "open connections at once; more are closed at once (0: 4096, kept below the open-file limit)")
        ->capture_default_str();
    app.add_option("--log", logFile, "write the access log and server messages to this file (default: standard error)");
    app.add_flag("--no-fsync", noFsync, "do not fsync at commit: writes survive a crash of the server, not a power cut");
    app.add_option("--rate-limit", o.rateLimit, "requests per second per client address (0: unlimited)")
        ->capture_default_str()->check(CLI::NonNegativeNumber);
    app.add_option("--rate-burst", o.rateBurst, "requests a client address may send at once")
        ->capture_default_str()->check(CLI::PositiveNumber);
    app.add_option("--max-requests-per-connection", o.maxRequestsPerConnection,
                   "requests served on one connection before it is closed")->capture_default_str()->check(CLI::PositiveNumber);
    app.add_option("--keep-alive-timeout", o.keepAliveTimeoutSeconds, "seconds an idle connection is kept")
        ->capture_default_str()->check(CLI::Range(1, 3600));
    app.add_option("--request-timeout", o.requestTimeoutSeconds,
                   "seconds a request's line and headers may take; its body must then arrive at 1 KiB/s or faster")
        ->capture_default_str()->check(CLI::Range(1, 3600));
    app.add_flag("--verify-runs", verifyRuns,
                 "take run uploads (runs/{deviceId}_{n}), re-simulate them with the game's headless verifier, and "
                 "refuse board entries above the device's best verified run");
    app.add_option("--verifier", verify.verifierPath,
                   "the game's executable that verifies runs (default: velquor beside this program)");
    app.add_option("--verify-cpu-seconds", verify.limits.cpuSeconds, "CPU time one verification may use")
        ->capture_default_str()->check(CLI::Range(1.0, 3600.0));
    app.add_option("--verify-timeout", verify.limits.wallSeconds, "wall-clock seconds one verification may take")
        ->capture_default_str()->check(CLI::Range(1.0, 3600.0));
#if defined(__SANITIZE_ADDRESS__)
    verify.limits.memoryBytes = 0;  // shadow memory needs terabytes of address space
#endif
    // Taken after the sanitizer case above, so such a build shows 0 as its default and runs the
    // verifier without a memory limit unless the option sets one.
    std::uint64_t verifyMemoryMiB = verify.limits.memoryBytes >> 20;
    app.add_option("--verify-memory-mb", verifyMemoryMiB, "address space of the verifier in MiB (0: no limit)")
        ->capture_default_str()->check(CLI::Range(0, 1 << 20));
    app.add_option("--verify-concurrency", verify.concurrency, "verifications at once (0: half the cores)")
        ->capture_default_str()->check(CLI::Range(0, 256));
    app.add_option("--verify-per-device-hour", verify.perDevicePerHour, "verifications one device may start in an hour")
        ->capture_default_str()->check(CLI::Range(1, 100000));
    app.add_option("--sign-ups-per-hour", o.signUpsPerHour, "new accounts per client address and hour (0: unlimited)")
        ->capture_default_str()->check(CLI::NonNegativeNumber);
    app.add_option("--refresh-token-days", o.refreshTokenDays, "days a refresh token lives (each refresh renews it)")
        ->capture_default_str()->check(CLI::Range(1, 3650));
    app.add_option("--collect-per-minute", o.collectPerMinute, "/mp/collect requests per client address and minute (0: unlimited)")
        ->capture_default_str()->check(CLI::NonNegativeNumber);
    app.add_option("--stop-deadline", o.stopDeadlineSeconds,
                   "seconds a stop waits for requests in flight (longer than every per-request limit)")
        ->capture_default_str()->check(CLI::Range(1.0, 86400.0));
    app.add_option("--cors-origin", o.corsOrigins,
                   "an origin whose pages may call the server (repeatable; \"*\": any); none by default");
    // The command line offers the negative form, and the server setting is the positive one; the
    // flag is inverted after parsing, as is --no-fsync. Both features are therefore on unless
    // switched off.
    app.add_flag("--no-console", noConsole, "do not serve the operator's console (/console)");
    app.add_option("--console-dir", o.consoleDir, "the console's files (default: console/ beside this program or ../docstore/console, else ../share/velquor/console)");
    app.add_option("--admin-key", o.adminKeyPath, "the admin key file that signs the operator in (default: the data file + .admin-key; made owner-only when absent)");
    app.add_option("--console-host", o.consoleHosts,
                   "a local address besides loopback the console answers on (repeatable; * for every address)");
    app.add_option("--console-index", o.consoleIndexes,
                   "an order the console pages by, kept in an index: \"field [desc], ...\", name:string for text (repeatable; replaces the defaults)")
        ->capture_default_str();
    app.add_flag("--print-default-rules", printRules, "print the built-in access rules and exit");
    bool printIndexes = false;
    app.add_flag("--print-default-indexes", printIndexes, "print the built-in composite indexes and exit");
    app.set_version_flag("--version", std::string("velquor-docstore ") + VQ_VERSION + " (" + VQ_BUILD + ")",
                         "print the version and build, then exit");
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        // CLI::Success derives from CLI::ParseError, so this handler has to stay first; in the
        // other order, --help and --version would end with code 2.
        return app.exit(e);  // --help, --version
    } catch (const CLI::ParseError& e) {
        // One scheme with velquor: 2 for a bad option or value (the parser's own codes run to 109).
        app.exit(e);
        return 2;
    }
    o.countCacheBytes = countCacheMiB << 20;

    // The print flags are handled before the secret, log and server are touched, so they work
    // without a usable setup. If both are given, only the rules are printed.
    if (printRules) {
        std::cout << velquor::GameServerSetup::Rules();
        return 0;
    }
    if (printIndexes) {
        std::cout << velquor::GameServerSetup::Indexes();
        return 0;
    }
    o.fsync = !noFsync;
    o.console = !noConsole;
    // From here on the MiB variable decides the limit, even when the option was not given. A
    // default that is not a whole number of MiB is rounded down.
    verify.limits.memoryBytes = verifyMemoryMiB << 20;
    if (!collectorSecretFile.empty()) {
        // A file, not an argument: a secret on the command line is visible to every user of the machine.
        std::ifstream in(collectorSecretFile);
        // Only the first line counts, without its newline. If it is blank or the file cannot be
        // read, the start is refused, so a secret that was asked for is never silently dropped.
        std::getline(in, o.collectorSecret);
        if (o.collectorSecret.empty()) {
            std::cerr << "velquor-docstore: the collector secret file is empty\n";
            return 1;
        }
    }

    // Both factories register the logger under its name and throw if that name is already taken;
    // the file version also throws when the file cannot be opened.
    try {
        if (!logFile.empty()) {
            o.logger = spdlog::basic_logger_mt("docstore", logFile);
        } else {
            o.logger = spdlog::stderr_color_mt("docstore");
        }
        // The Z in the pattern is literal text, so it is true only together with the UTC time
        // type; change one and the other must follow.
        o.logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %l %v", spdlog::pattern_time_type::utc);
        // Warnings and errors are written out at once, while lesser messages may wait for the
        // periodic flush, about a second.
        o.logger->flush_on(spdlog::level::warn);
        spdlog::flush_every(std::chrono::seconds(1));
    } catch (const std::exception& e) {
        std::cerr << "velquor-docstore: cannot open the log: " << e.what() << "\n";
        return 1;
    }

    // SIGINT and SIGTERM are taken by this thread alone (every other thread inherits the block).
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    vq::docstore::Server server;
    int port = 0;
    // With verification on, the stop deadline is raised to at least 30 seconds past the wall-clock
    // limit: a limit of 120 lifts a deadline of 60 to 150 and leaves one of 300 alone. An
    // exception from the setup or from Start ends the program with code 1.
    try {
        // The stop waits for requests longer than any verification may take.
        if (verifyRuns) o.stopDeadlineSeconds = std::max(o.stopDeadlineSeconds, verify.limits.wallSeconds + 30);
        // Apply works on the options before Start reads them, so the game's settings must be in
        // place by then. Without --verify-runs the hook is null.
        velquor::GameServerSetup::Apply(
            o, verifyRuns ? std::make_shared<velquor::RunVerifierHook>(verify, o.logger) : nullptr);
        port = server.Start(o);
    } catch (const std::exception& e) {
        std::cerr << "velquor-docstore: " << e.what() << "\n";
        return 1;
    }
    std::printf("velquor-docstore listening on http://%s:%d\n", o.host.c_str(), port);
    // An IPv6 address needs brackets inside a URL, so "::1" is printed as "[::1]". The temporary
    // string lives until printf returns, which keeps its c_str pointer valid.
    if (o.console)
        std::printf("console on http://%s:%d/console; its admin key is in %s\n",
                    o.host.find(':') != std::string::npos ? ("[" + o.host + "]").c_str() : o.host.c_str(), port,
                    server.AdminKeyPath().c_str());
    // Standard output is fully buffered when it goes to a pipe or a file. Without the flush, a
    // script waiting for the address would see nothing while the program waits below.
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    o.logger->info("signal {}: stopping", sig);
    // The server stops before spdlog::shutdown, which drops the registered loggers and ends the
    // periodic flush, so messages from the last requests are still handled normally.
    server.Stop();
    spdlog::shutdown();
    return 0;
}
