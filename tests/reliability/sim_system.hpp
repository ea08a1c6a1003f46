// A simulated system in a state directory of its own, and runs of the built utilities on it
// through the simulator's runner, each bounded in time. Unlike the single-run fixture of the
// end-to-end tests, any number of these can run side by side (the standing fault tests run
// their cases in parallel, and the concurrency test runs utilities at once on one system).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace reliability {

struct Result {
    std::string out, err;
    int status = -1;         // exit status; 128 + signal when the utility was killed
    bool timed_out = false;  // still running at the deadline, then killed
};

inline std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// ARGV with the first "@" of each word replaced by the state directory DIR.
inline std::vector<std::string> with_dir(std::vector<std::string> argv, const std::string &dir) {
    for (std::string &word : argv) {
        if (const std::size_t at = word.find('@'); at != std::string::npos) {
            word.replace(at, 1, dir);
        }
    }
    return argv;
}

// What a sanitizer prints when it finds a fault (AddressSanitizer, LeakSanitizer and
// UndefinedBehaviorSanitizer alike).
inline bool sanitizer_report(const std::string &err) {
    return err.find("Sanitizer") != std::string::npos ||
           err.find("runtime error:") != std::string::npos;
}

inline std::string program(const std::string &utility) {
    return std::string(ZARN_TEST_BUILD_DIR) + "/bin/" + utility;
}

class SimSystem {
  public:
    // CARDS < 0: the default profile's three attached cards.
    explicit SimSystem(int cards = -1) {
        char tmpl[] = "/tmp/zarn-reliability.XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) {
            throw std::runtime_error("mkdtemp");
        }
        dir_ = tmpl;
        std::vector<std::string> init = {"init", dir_};
        if (cards >= 0) {
            init.push_back("--cards");
            init.push_back(std::to_string(cards));
        }
        sim(init);
        sim({"log", dir_, "on"});
    }
    ~SimSystem() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    SimSystem(const SimSystem &) = delete;
    SimSystem &operator=(const SimSystem &) = delete;

    const std::string &dir() const { return dir_; }

    // One zcd-sim command; throws when it fails (the test's own set-up is wrong).
    void sim(const std::vector<std::string> &arguments) {
        std::vector<std::string> words = {program("zcd-sim")};
        words.insert(words.end(), arguments.begin(), arguments.end());
        const Result r = execute(words, 120);
        if (r.status != 0) {
            std::string command;
            for (const std::string &a : arguments) {
                command += " " + a;
            }
            throw std::runtime_error("zcd-sim" + command + " failed (status " +
                                     std::to_string(r.status) + (r.timed_out ? ", timed out" : "") +
                                     "): " + r.out + r.err);
        }
    }
    // The same with the state directory as the command's first argument.
    void on(const std::string &command, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), dir_);
        arguments.insert(arguments.begin(), command);
        sim(arguments);
    }

    // Runs the utility bin/ARGV[0] with the rest of ARGV under the runner, at most
    // TIMEOUT_S seconds (generous: a loaded CI machine runs these side by side with the
    // rest of the suite).
    Result run(std::vector<std::string> argv, int timeout_s = 120) {
        std::vector<std::string> words = {program("zcd-sim"), "run", dir_, "--",
                                          program(argv.front())};
        words.insert(words.end(), argv.begin() + 1, argv.end());
        return execute(words, timeout_s);
    }

    // Distinct request codes of the log, in their first order, without the open and close
    // pseudo codes, each with the number of times it was sent.
    std::vector<std::pair<std::string, int>> logged_code_counts() const {
        std::vector<std::pair<std::string, int>> codes;
        std::map<std::string, std::size_t> seen;
        for (const std::string &line : lines_of(slurp(dir_ + "/requests.log"))) {
            std::istringstream fields(line);
            std::string pid, node, code;
            fields >> pid >> node >> code;
            if (code == "0x00000001" || code == "0x00000002") {
                continue;
            }
            const auto [at, first] = seen.emplace(code, codes.size());
            if (first) {
                codes.emplace_back(code, 0);
            }
            ++codes[at->second].second;
        }
        return codes;
    }

    // `zcd-sim show`: the whole simulated state as text.
    std::string show() {
        const Result r = execute({program("zcd-sim"), "show", dir_}, 120);
        return r.status == 0 ? r.out : "";
    }

    // The line of `zcd-sim show` that holds the state of the card on NODE.
    std::string card_line(int node) {
        const std::vector<std::string> shown = lines_of(show());
        const std::string heading = "/dev/zcd" + std::to_string(node) + ":";
        for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
            if (shown[i].rfind(heading, 0) == 0) {
                return shown[i + 1];
            }
        }
        return "";
    }

    // The state word ("attached", "detached", ...) of the card on NODE.
    std::string card_state(int node) {
        const std::string line = card_line(node);
        const std::size_t at = line.find("\"state\":\"");
        if (at == std::string::npos) {
            return "?";
        }
        const std::size_t from = at + 9;
        return line.substr(from, line.find('"', from) - from);
    }

  private:
    Result execute(const std::vector<std::string> &words, int timeout_s) {
        const std::string stem = dir_ + "/run" + std::to_string(runs_++);
        const std::string out = stem + ".out", err = stem + ".err";
        // Everything the child needs is made before the fork: other threads of this process
        // fork too, and a child that allocated could wait for ever on a lock one of them held.
        std::vector<char *> argv;
        for (const std::string &w : words) {
            argv.push_back(const_cast<char *>(w.c_str()));
        }
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            redirect("/dev/null", O_RDONLY, 0);
            redirect(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 1);
            redirect(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        Result r;
        if (pid < 0) {
            r.err = "fork failed";
            return r;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
        int raw = 0;
        for (;;) {
            const pid_t done = ::waitpid(pid, &raw, WNOHANG);
            if (done == pid) {
                break;
            }
            if (done < 0 && errno != EINTR) {
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                r.timed_out = true;
                ::kill(-pid, SIGKILL);
                ::waitpid(pid, &raw, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    static void redirect(const char *path, int flags, int target) {
        const int fd = ::open(path, flags, 0644);
        if (fd < 0 || ::dup2(fd, target) < 0) {
            ::_exit(126);
        }
        ::close(fd);
    }

    std::string dir_;
    std::atomic<int> runs_{0};
};

// Runs JOB(i) for i in [0, COUNT) on a few threads and returns the failures each reported
// (empty strings are successes), in index order.
inline std::vector<std::string> in_parallel(std::size_t count,
                                            const std::function<std::string(std::size_t)> &job) {
    std::vector<std::string> failures(count);
    std::atomic<std::size_t> next{0};
    const unsigned workers = std::max(2u, std::min(6u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) {
                try {
                    failures[i] = job(i);
                } catch (const std::exception &e) {
                    failures[i] = std::string("exception: ") + e.what();
                }
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    return failures;
}

}  // namespace reliability
