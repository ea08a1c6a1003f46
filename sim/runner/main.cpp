// zcd-sim: creates simulator state directories, runs commands under the simulator, shows
// and changes the simulated system.
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine.hpp"
#include "errno_names.hpp"
#include "json_path.hpp"
#include "profile.hpp"
#include "store.hpp"
#include "system.hpp"

namespace {

using zcdsim::System;

// Printed by usage() when a command line does not fit any accepted form. The parsing itself is
// done by hand in main and the cmd_ functions, so a new subcommand or option has to be added both
// here and there.
const char usage_text[] =
    "usage: zcd-sim init DIR [--cards N] [--profile FILE]   (also: create)\n"
    "       zcd-sim run DIR [--log] -- COMMAND [ARGS...]\n"
    "       zcd-sim show DIR\n"
    "       zcd-sim set DIR PATH JSON\n"
    "       zcd-sim node DIR N present|absent|errno E|kind K\n"
    "       zcd-sim version DIR [--node N] interface MAJOR.MINOR|driver A.B.C[.BUILD]|text TEXT\n"
    "       zcd-sim fault DIR [--node N] [--skip K] [--count C] [--result R]\n"
    "                     [--answer-offset O] [--answer HEX] CODE|open|close|any [ERRNO]\n"
    "       zcd-sim path-fault DIR [--skip K] [--count C] PREFIX ERRNO\n"
    "       zcd-sim faults-clear DIR\n"
    "       zcd-sim swap DIR [AFTER]\n"
    "       zcd-sim dev-mem DIR absent|read_only|window\n"
    "       zcd-sim clock DIR virtual|real\n"
    "       zcd-sim log DIR on|off|show|clear\n";

// Exit status 2 marks a malformed command line, while fail() answers 1 for a well-formed request
// that could not be carried out. Callers return the result directly, so it becomes the exit status
// of the process.
int usage() {
    std::fputs(usage_text, stderr);
    return 2;
}

int fail(const std::string &what) {
    std::fprintf(stderr, "zcd-sim: %s\n", what.c_str());
    return 1;
}

// Accepts the whole string or nothing and leaves out untouched on failure, so callers can preset a
// default. The empty string needs its own test because strtoull would stop at once on the
// terminating zero and look successful.
bool to_u32(const std::string &s, uint32_t &out) {
    if (s.empty()) {
        return false;
    }
    char *end = nullptr;
    // strtoull reports overflow through errno but never resets it, so a value left by an earlier
    // call would be mistaken for a range error.
    errno = 0;
    // Base 0 lets the prefix choose the radix: "16" and "0x10" both give 16, while "010" is octal
    // and gives 8.
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (*end != 0 || errno != 0 || v > 0xffffffffull) {
        return false;
    }
    out = static_cast<uint32_t>(v);
    return true;
}

// Signed counterpart of to_u32 with the same all-or-nothing rule. The explicit INT32 bounds matter
// where long is 64 bits wide, since a value such as 3000000000 would convert without an error and
// then be cut by the cast.
bool to_int(const std::string &s, int &out) {
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(s.c_str(), &end, 0);
    if (s.empty() || *end != 0 || errno != 0 || v < INT32_MIN || v > INT32_MAX) {
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

// "63.5" / "3.2.15.1699" into words.
bool dotted(const std::string &s, size_t min, size_t max, std::vector<uint32_t> &out) {
    // Each round cuts the piece between start and the next dot. An empty piece, as in "3..1" or a
    // trailing dot, is refused by to_u32. On failure out may still hold the pieces read so far, so
    // callers must look at the result first.
    out.clear();
    size_t start = 0;
    for (;;) {
        const size_t dot = s.find('.', start);
        uint32_t v = 0;
        if (!to_u32(s.substr(start, dot == std::string::npos ? std::string::npos : dot - start),
                    v)) {
            return false;
        }
        out.push_back(v);
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    // The number of words is checked after parsing: with min 3 and max 4, "3.2.15" passes and
    // "3.2" does not.
    return out.size() >= min && out.size() <= max;
}

// Changes the state of DIR under its lock; FN answers an error message or "".
int change(const std::string &dir, const std::function<std::string(System &)> &fn) {
    zcdsim::Store store;
    if (int err = store.open(dir)) {
        return fail(dir + " is not a simulator state directory: " + std::strerror(err));
    }
    System sys;
    if (int err = store.begin_change(sys)) {
        return fail("cannot read the state of " + dir + ": " + std::strerror(err));
    }
    // The callback edits the loaded state in memory. Its message decides the flag passed to
    // end_change, which is called on both outcomes so that a begun change is also ended when the
    // callback refuses.
    const std::string problem = fn(sys);
    const int err = store.end_change(sys, problem.empty());
    // A refusal by the callback is reported ahead of any error from end_change, as it is the
    // reason the request failed.
    if (!problem.empty()) {
        return fail(problem);
    }
    return err ? fail("cannot write the state of " + dir + ": " + std::strerror(err)) : 0;
}

int cmd_init(const std::vector<std::string> &args) {
    if (args.empty()) {
        return usage();
    }
    // The value -1 stands for "no --cards given" and is handed on to state_from_profile; a number
    // from the command line can't be negative, so the two cases stay distinct.
    int cards = -1;
    std::string profile_path;
    for (size_t i = 1; i < args.size(); ++i) {
        // The test for a following argument makes a trailing "--cards" without a value fall
        // through to the usage message instead of reading past the end.
        if (args[i] == "--cards" && i + 1 < args.size()) {
            if (!to_int(args[++i], cards) || cards < 0 || cards > zcdsim::node_count) {
                return fail("--cards wants a number from 0 to 256");
            }
        } else if (args[i] == "--profile" && i + 1 < args.size()) {
            profile_path = args[++i];
        } else {
            return usage();
        }
    }
    // The profile is loaded before anything is created, so a bad profile leaves no new directory
    // behind.
    Json::Value profile;
    std::string err;
    if (!zcdsim::load_profile(profile_path, profile, err)) {
        return fail(err);
    }
    if (int e = zcdsim::Store::create(args[0], zcdsim::state_from_profile(profile, cards))) {
        return fail("cannot create " + args[0] + ": " + std::strerror(e));
    }
    // The directory name goes to stdout and errors go to stderr, so a script can capture the name.
    std::printf("%s\n", args[0].c_str());
    return 0;
}

// Gives the directory of the running executable, taken from the /proc link so that it depends
// neither on the working directory nor on how the program was called. Falls back to "." when the
// link can't be read.
std::string self_dir() {
    char buf[PATH_MAX];
    // readlink does not terminate its result, so one byte is kept free for the zero written below.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) {
        return ".";
    }
    buf[n] = 0;
    std::string p = buf;
    return p.substr(0, p.rfind('/'));
}

// Puts value in front of what the variable already holds: "a.so" in LD_PRELOAD becomes "shim:a.so"
// for a value of "shim". An unset or empty variable gets the value alone, without a dangling
// separator.
void prepend_env(const char *name, const std::string &value, char sep) {
    const char *old = std::getenv(name);
    std::string v = value;
    if (old && old[0]) {
        v += sep;
        v += old;
    }
    ::setenv(name, v.c_str(), 1);
}

// The stop signals that the runner passes on to the command it runs.
constexpr int forwarded_signals[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT};

// The command's process, for the stop signals that reach the runner.
volatile sig_atomic_t running_command = 0;

// Runs as a signal handler, so it does no more than read a sig_atomic_t and call kill, which is
// allowed there. The test for a positive number matters because kill with 0 would signal the
// runner's whole process group.
void forward_signal(int signal_number) {
    if (running_command > 0) {
        ::kill(static_cast<pid_t>(running_command), signal_number);
    }
}

// A stop signal sent to the runner goes to the command instead, so that a command run under
// the simulator meets the signals it would meet on its own; the runner keeps waiting for it.
// The signals stay blocked from before the fork until the command's process is known.
sigset_t block_forwarded_signals() {
    // The previous mask is returned because both processes need it after the fork: the child
    // restores it before exec, the parent once its handlers are in place.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (const int signal_number : forwarded_signals) {
        sigaddset(&blocked, signal_number);
    }
    ::sigprocmask(SIG_BLOCK, &blocked, &previous);
    return previous;
}

// Called in the parent after the fork. The process number is stored first, then the handlers are
// installed, and the old mask comes back last; a signal that arrived meanwhile stays pending and
// is forwarded at that point. Unblocking earlier would let it act on the runner with its former
// disposition.
void forward_stop_signals(pid_t command, const sigset_t &previous) {
    running_command = static_cast<sig_atomic_t>(command);
    struct sigaction action {};
    action.sa_handler = forward_signal;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : forwarded_signals) {
        ::sigaction(signal_number, &action, nullptr);
    }
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// Prepares the environment, starts the command as a child and answers with the command's exit
// status. Checks on the directory and the simulator library come before the fork, so their
// failures are reported by the runner itself.
int cmd_run(const std::vector<std::string> &args) {
    if (args.empty()) {
        return usage();
    }
    size_t i = 1;
    bool log = false;
    // Options of the runner end at "--" or at the first word that isn't one of them. Both "run DIR
    // --log -- ls -l" and "run DIR ls -l" therefore start ls with -l as its own argument.
    for (; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] == "--log") {
            log = true;
        } else {
            break;  // the command itself, without "--"
        }
    }
    if (i < args.size() && args[i] == "--") {
        ++i;
    }
    if (i >= args.size()) {
        return usage();
    }
    char dir[PATH_MAX];
    // The directory is passed on through the environment, so it is made absolute here; a relative
    // path would point elsewhere once the command changes its working directory.
    if (!::realpath(args[0].c_str(), dir)) {
        return fail("no state directory " + args[0]);
    }
    // Turning the log on goes through change(), which also proves that the directory opens.
    // Without --log the stored setting is left as it is and the directory is merely opened as a
    // check.
    if (log) {
        if (int r = change(dir, [](System &sys) {
                sys.doc()["log"] = true;
                return std::string();
            })) {
            return r;
        }
    } else {
        zcdsim::Store probe;
        if (int err = probe.open(dir)) {
            return fail(std::string(dir) +
                        " is not a simulator state directory: " + std::strerror(err));
        }
    }
    // The library is looked up relative to the executable, in a lib directory beside the
    // executable's own, so the two can be moved together.
    const std::string shim = self_dir() + "/../lib/libzcdsim.so";
    char shim_path[PATH_MAX];
    if (!::realpath(shim.c_str(), shim_path)) {
        return fail("cannot find the simulator library " + shim);
    }
    prepend_env("LD_PRELOAD", shim_path, ':');
    ::setenv("ZCDSIM_DIR", dir, 1);
    // A sanitizer runtime insists on coming first; the shim in front of it is intended.
    const char *asan = std::getenv("ASAN_OPTIONS");
    std::string asan_options = asan ? asan : "";
    // A setting of this option already made by the user is kept, whatever its value. Otherwise it
    // is appended after a colon, the separator of ASAN_OPTIONS.
    if (asan_options.find("verify_asan_link_order") == std::string::npos) {
        asan_options += (asan_options.empty() ? "" : ":");
        asan_options += "verify_asan_link_order=0";
    }
    ::setenv("ASAN_OPTIONS", asan_options.c_str(), 1);

    // The pointers refer to the strings in args, which outlive the exec. execvp takes non-const
    // pointers and needs the closing null pointer.
    std::vector<char *> argv;
    for (size_t k = i; k < args.size(); ++k) {
        argv.push_back(const_cast<char *>(args[k].c_str()));
    }
    argv.push_back(nullptr);
    // Must come before the fork: a stop signal arriving between the fork and the storing of the
    // process number would otherwise end the runner and leave the command running.
    const sigset_t unblocked = block_forwarded_signals();
    const pid_t pid = ::fork();
    if (pid < 0) {
        return fail(std::string("cannot start a process: ") + std::strerror(errno));
    }
    // The child puts the signal mask back first, because a blocked mask survives exec and the
    // command would then not receive the stop signals. The forwarding handlers are installed in
    // the parent after the fork, so the child doesn't have them.
    if (pid == 0) {
        ::sigprocmask(SIG_SETMASK, &unblocked, nullptr);
        ::execvp(argv[0], argv.data());
        // Reached only if exec failed. The status 127 follows the shell convention, and _exit
        // skips the exit handlers and buffered output inherited from the parent.
        std::fprintf(stderr, "zcd-sim: cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    forward_stop_signals(pid, unblocked);
    int status = 0;
    // The handlers are installed without SA_RESTART, so a forwarded signal can interrupt waitpid
    // with EINTR. The wait then has to go on, as the command may handle the signal and keep
    // running.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return fail(std::string("lost the command: ") + std::strerror(errno));
        }
    }
    // A death by signal is mapped as shells do it: SIGTERM is 15, so the runner returns 143.
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

// Reads the state with load() instead of going through change(), since nothing is written back.
int cmd_show(const std::vector<std::string> &args) {
    if (args.size() != 1) {
        return usage();
    }
    zcdsim::Store store;
    if (int err = store.open(args[0])) {
        return fail(args[0] + " is not a simulator state directory: " + std::strerror(err));
    }
    System sys;
    if (int err = store.load(sys)) {
        return fail("cannot read the state of " + args[0] + ": " + std::strerror(err));
    }
    // Reading goes through const references on purpose: the non-const operator[] of Json::Value
    // inserts a null member for a missing key, whereas the const one just yields null.
    const Json::Value &doc = sys.doc();
    const System &csys = sys;
    std::printf("driver: interface %u.%u, version %u.%u.%u.%u, text \"%s\"\n",
                csys.driver_word(-1, "interface", 0, 63), csys.driver_word(-1, "interface", 1, 5),
                csys.driver_word(-1, "version", 0, 3), csys.driver_word(-1, "version", 1, 2),
                csys.driver_word(-1, "version", 2, 15), csys.driver_word(-1, "version", 3, 0),
                doc["driver"].get("version_text", "").asString().c_str());
    std::printf("clock: %s, /dev/mem: %s, log: %s\n",
                doc.get("clock", "virtual").asString().c_str(),
                doc.get("dev_mem", "absent").asString().c_str(),
                doc.get("log", false).asBool() ? "on" : "off");
    for (int n = 0; n < zcdsim::node_count; ++n) {
        const Json::Value &node = csys.node(n);
        // Nodes that are not present are left out of the listing, even if they carry settings such
        // as open_errno.
        if (!node["present"].asBool()) {
            continue;
        }
        std::printf("/dev/zcd%d: kind %u", n, zcdsim::json_u32(node, "kind", 2));
        if (int e = node.get("open_errno", 0).asInt()) {
            std::printf(", open fails with %s", zcdsim::errno_name(e).c_str());
        }
        if (node.isMember("driver")) {
            std::printf(", driver %s", zcdsim::to_json_text(node["driver"], false).c_str());
        }
        std::printf("\n  card %s\n", zcdsim::to_json_text(node["card"], false).c_str());
    }
    if (doc["swap"].isObject()) {
        std::printf("driver swap: %s\n", zcdsim::to_json_text(doc["swap"], false).c_str());
    }
    for (const Json::Value &f : doc["faults"]) {
        std::printf("fault: %s\n", zcdsim::to_json_text(f, false).c_str());
    }
    return 0;
}

// The JSON text is parsed before the state is opened, so a typing error never takes the lock. A
// string value needs its JSON quotes as part of the argument.
int cmd_set(const std::vector<std::string> &args) {
    if (args.size() != 3) {
        return usage();
    }
    Json::Value value;
    std::string err;
    if (!zcdsim::parse_json(args[2], value, &err)) {
        return fail("not a JSON value: " + args[2]);
    }
    return change(args[0], [&](System &sys) -> std::string {
        Json::Value *v = zcdsim::json_at(sys.doc(), args[1], true);
        if (!v) {
            return "no such place in the state: " + args[1];
        }
        *v = value;
        return {};
    });
}

// The node number is checked before the state is opened, the remaining words inside the callback;
// a word that doesn't fit returns a message, which change() passes to end_change as a failure.
int cmd_node(const std::vector<std::string> &args) {
    int n = -1;
    if (args.size() < 3 || !to_int(args[1], n) || !System::valid_node(n)) {
        return usage();
    }
    const std::string &what = args[2];
    return change(args[0], [&](System &sys) -> std::string {
        Json::Value &node = sys.node(n);
        if (what == "present" || what == "absent") {
            node["present"] = what == "present";
        } else if (what == "errno" && args.size() == 4) {
            const int e = zcdsim::errno_from_text(args[3]);
            if (e < 0) {
                return "unknown errno " + args[3];
            }
            node["open_errno"] = e;
        } else if (what == "kind" && args.size() == 4) {
            uint32_t kind = 0;
            if (!to_u32(args[3], kind)) {
                return "kind wants a number";
            }
            node["kind"] = kind;
        } else {
            return "node: present, absent, errno E or kind K";
        }
        return {};
    });
}

// Sets one version entry, either in the general driver section or, with --node, in the driver
// section of that one node. The general entry is left alone in the second case.
int cmd_version(const std::vector<std::string> &args) {
    if (args.size() < 3) {
        return usage();
    }
    size_t i = 1;
    int node = -1;
    if (args[i] == "--node") {
        if (args.size() < 5 || !to_int(args[i + 1], node) || !System::valid_node(node)) {
            return usage();
        }
        i += 2;
    }
    // Exactly two words must remain, the kind of version and its value.
    if (i + 2 != args.size()) {
        return usage();
    }
    const std::string &what = args[i];
    Json::Value value;
    const char *key = nullptr;
    std::vector<uint32_t> w;
    if (what == "interface" && dotted(args[i + 1], 2, 2, w)) {
        key = "interface";
    } else if (what == "driver" && dotted(args[i + 1], 3, 4, w)) {
        key = "version";
        // A driver version without a build number is stored with four words all the same: "3.2.15"
        // becomes 3, 2, 15, 0.
        if (w.size() == 3) {
            w.push_back(0);
        }
    } else if (what == "text") {
        key = "version_text";
        value = args[i + 1];
    } else {
        return usage();
    }
    // The words are filled by the two dotted forms; for "text" the vector is still empty and the
    // string set above stays in place.
    if (!w.empty()) {
        value = Json::Value(Json::arrayValue);
        for (uint32_t x : w) {
            value.append(x);
        }
    }
    return change(args[0], [&](System &sys) -> std::string {
        if (node < 0) {
            sys.driver()[key] = value;
        } else {
            sys.node(node)["driver"][key] = value;
        }
        return {};
    });
}

// Reads two hex digits per byte, so "0aff" gives 10 and 255. An odd length or a non-hex digit
// clears ok, and the bytes returned are then not meaningful. Empty text counts as valid and gives
// no bytes.
std::vector<uint8_t> hex_bytes(const std::string &hex, bool &ok) {
    std::vector<uint8_t> out;
    ok = hex.size() % 2 == 0;
    for (size_t i = 0; ok && i < hex.size(); i += 2) {
        uint32_t v = 0;
        ok = to_u32("0x" + hex.substr(i, 2), v);
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

int cmd_fault(const std::vector<std::string> &args) {
    if (args.size() < 2) {
        return usage();
    }
    int node = -1, count = 1, result = 0;
    uint32_t skip = 0, offset = 0, code = 0;
    std::vector<uint8_t> answer;
    size_t i = 1;
    // Options come in pairs of name and value and end at the first word that doesn't start with
    // "--". In "DIR --node 0 open EIO" the loop stops with i at 3, the word "open".
    for (; i + 1 < args.size() && args[i].rfind("--", 0) == 0; i += 2) {
        const std::string &opt = args[i], &val = args[i + 1];
        bool ok = true;
        if (opt == "--node") {
            ok = to_int(val, node) && System::valid_node(node);
        } else if (opt == "--skip") {
            ok = to_u32(val, skip);
        } else if (opt == "--count") {
            ok = to_int(val, count);
        } else if (opt == "--result") {
            ok = to_int(val, result);
        } else if (opt == "--answer-offset") {
            ok = to_u32(val, offset);
        } else if (opt == "--answer") {
            answer = hex_bytes(val, ok);
        } else {
            return usage();
        }
        if (!ok) {
            return fail("bad value for " + opt + ": " + val);
        }
    }
    // One or two words may remain: the request and, optionally, the errno.
    if (i >= args.size() || i + 2 < args.size()) {
        return usage();
    }
    const std::string &what = args[i];
    if (what == "open") {
        code = zcdsim::op_open;
    } else if (what == "close") {
        // "any" passes the next test without being parsed and leaves code at 0.
        code = zcdsim::op_close;
    } else if (what != "any" && !to_u32(what, code)) {
        return fail("not a request code: " + what);
    }
    int err = 0;
    // Without an errno err stays 0. A negative answer from errno_from_text means the name is
    // unknown.
    if (i + 1 < args.size() && (err = zcdsim::errno_from_text(args[i + 1])) < 0) {
        return fail("unknown errno " + args[i + 1]);
    }
    // The fault is appended, so faults set earlier stay in the list ahead of it until faults-clear
    // empties it.
    return change(args[0], [&](System &sys) -> std::string {
        sys.doc()["faults"].append(zcdsim::fault_json(node, code, skip, count, err, result, offset,
                                                      answer.data(), answer.size()));
        return {};
    });
}

// Opens of redirected system paths beginning with PREFIX fail (ENOSPC: a full disk).
int cmd_path_fault(const std::vector<std::string> &args) {
    if (args.size() < 3) {
        return usage();
    }
    int count = 1;
    uint32_t skip = 0;
    size_t i = 1;
    // The last two words are reserved for the prefix and the errno, so the loop stops before them;
    // whatever precedes them must be known option pairs.
    for (; i + 2 < args.size(); i += 2) {
        bool ok = false;
        if (args[i] == "--skip") {
            ok = to_u32(args[i + 1], skip);
        } else if (args[i] == "--count") {
            ok = to_int(args[i + 1], count);
        }
        if (!ok) {
            return usage();
        }
    }
    if (i + 2 != args.size() || args[i].empty() || args[i][0] != '/') {
        return usage();
    }
    const int err = zcdsim::errno_from_text(args[i + 1]);
    // Zero is refused too, unlike in cmd_fault, because a path fault has no other result to give
    // than an error.
    if (err <= 0) {
        return fail("unknown errno " + args[i + 1]);
    }
    return change(args[0], [&](System &sys) {
        sys.doc()["faults"].append(zcdsim::path_fault_json(args[i], err, count, skip));
        return std::string();
    });
}

// Stores a word from a fixed list under a top-level key of the state. Any other word gives the
// usage message before the state is opened, so a misspelt setting is never saved.
int cmd_simple(const std::vector<std::string> &args, const char *key,
               std::initializer_list<const char *> allowed) {
    if (args.size() != 2) {
        return usage();
    }
    for (const char *a : allowed) {
        if (args[1] == a) {
            return change(args[0], [&](System &sys) {
                sys.doc()[key] = args[1];
                return std::string();
            });
        }
    }
    return usage();
}

// "on" and "off" change the flag in the state that run --log also sets, whereas "show" and "clear"
// work directly on the log file and don't open the state.
int cmd_log(const std::vector<std::string> &args) {
    if (args.size() != 2) {
        return usage();
    }
    const std::string path = args[0] + "/requests.log";
    if (args[1] == "on" || args[1] == "off") {
        return change(args[0], [&](System &sys) {
            sys.doc()["log"] = args[1] == "on";
            return std::string();
        });
    }
    if (args[1] == "clear") {
        // A log file that doesn't exist counts as already cleared.
        return ::truncate(path.c_str(), 0) == 0 || errno == ENOENT ? 0
                                                                   : fail("cannot clear " + path);
    }
    if (args[1] == "show") {
        std::string text;
        if (zcdsim::read_file(path, text)) {
            std::fputs(text.c_str(), stdout);
        }
        return 0;
    }
    return usage();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        return usage();
    }
    const std::string cmd = argv[1];
    // The program name and the subcommand are dropped, so args[0] is the state directory in the
    // handlers below.
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (cmd == "init" || cmd == "create") {
        return cmd_init(args);
    }
    if (cmd == "run") {
        return cmd_run(args);
    }
    if (cmd == "show") {
        return cmd_show(args);
    }
    if (cmd == "set") {
        return cmd_set(args);
    }
    if (cmd == "node") {
        return cmd_node(args);
    }
    if (cmd == "version") {
        return cmd_version(args);
    }
    if (cmd == "fault") {
        return cmd_fault(args);
    }
    if (cmd == "path-fault") {
        return cmd_path_fault(args);
    }
    // The argument count is part of the condition, so a wrong number of words falls through to the
    // final usage message.
    if (cmd == "faults-clear" && args.size() == 1) {
        return change(args[0], [](System &sys) {
            sys.doc()["faults"] = Json::Value(Json::arrayValue);
            return std::string();
        });
    }
    if (cmd == "swap" && (args.size() == 1 || args.size() == 2)) {
        // Without AFTER the swap is stored with 0. Assigning a new object first discards whatever
        // an earlier swap had left there.
        uint32_t after = 0;
        if (args.size() == 2 && !to_u32(args[1], after)) {
            return usage();
        }
        return change(args[0], [&](System &sys) {
            sys.doc()["swap"] = Json::Value(Json::objectValue);
            sys.doc()["swap"]["after"] = after;
            return std::string();
        });
    }
    if (cmd == "dev-mem") {
        return cmd_simple(args, "dev_mem", {"absent", "read_only", "window"});
    }
    if (cmd == "clock") {
        return cmd_simple(args, "clock", {"virtual", "real"});
    }
    if (cmd == "log") {
        return cmd_log(args);
    }
    return usage();
}
