// Runs a built utility under the simulator's runner in a fresh state directory and
// captures what it wrote and how it ended. The state is shaped beforehand with the
// runner's own commands (set, node, fault), and its request log is read afterwards. A run
// can be fed a standard input (answers to prompts) and can be sent signals while it runs.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace utility_test {

struct Outcome {
    std::string out, err;
    int status = -1;
};

// A signal for a running utility: sent once its standard output holds `after_output` (at
// once when that is empty). The runner passes it on to the utility.
struct Signal {
    int number;
    std::string after_output;
};

// What a run is given besides its arguments.
struct Feed {
    std::string input;            // its standard input (empty: /dev/null)
    std::vector<Signal> signals;  // in the order they are sent
};

// What a terminal would show: every backspace takes back the character before it.
inline std::string rendered(const std::string &raw) {
    std::string shown;
    for (const char c : raw) {
        if (c == '\b') {
            if (!shown.empty() && shown.back() != '\n') {
                shown.pop_back();
            }
        } else {
            shown.push_back(c);
        }
    }
    return shown;
}

// The identification every banner carries, as -v prints it.
inline const std::regex &identification_pattern() {
    static const std::regex pattern("3\\.2\\.15\\.1699 brendal@[0-9a-f]{12}");
    return pattern;
}

// The path a utility is started with (its argv[0]); an absolute path stays as it is.
inline std::string program_path(const char *utility) {
    return utility[0] == '/' ? utility : std::string(ZARN_TEST_BUILD_DIR) + "/bin/" + utility;
}

class UtilityRun : public ::testing::Test {
  protected:
    // CARDS < 0: the default profile's three attached cards.
    void SetUp() override { init(-1); }

    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    void init(int cards) {
        TearDown();
        char tmpl[] = "/tmp/qim-attach-e2e.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::string command = "init " + dir_;
        if (cards >= 0) {
            command += " --cards " + std::to_string(cards);
        }
        sim(command);
        sim("log " + dir_ + " on");
    }

    // One zcd-sim command (its arguments after the program name).
    void sim(const std::string &arguments) {
        const std::string command = runner() + " " + arguments + " >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    void set(const std::string &path, const std::string &json) {
        sim("set " + dir_ + " " + path + " '" + json + "'");
    }
    void card(int node, const std::string &key, const std::string &json) {
        set("nodes." + std::to_string(node) + ".card." + key, json);
    }
    void state(int node, const std::string &s) { card(node, "state", "\"" + s + "\""); }
    // COUNT calls (-1: every call) of CODE on NODE fail with ERRNO (a name such as EBUSY).
    void fault(int node, const char *code, const char *err, int count = 1) {
        sim("fault " + dir_ + " --node " + std::to_string(node) + " --count " +
            std::to_string(count) + " " + code + " " + err);
    }

    // Runs bin/<utility> (or the program at an absolute path) with ARGS under the runner, fed
    // with FEED.
    Outcome run(const std::string &utility, const std::vector<std::string> &args,
                const Feed &feed = {}) {
        std::vector<std::string> words = {runner(), "run", dir_, "--",
                                          program_path(utility.c_str())};
        words.insert(words.end(), args.begin(), args.end());
        const std::string in = dir_ + "/in.txt", out = dir_ + "/out.txt", err = dir_ + "/err.txt";
        { std::ofstream(in, std::ios::binary) << feed.input; }
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<char *> argv;
            for (std::string &w : words) {
                argv.push_back(w.data());
            }
            argv.push_back(nullptr);
            redirect(feed.input.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
            redirect(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 1);
            redirect(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        Outcome o;
        if (pid < 0) {
            ADD_FAILURE() << "cannot start " << utility;
            return o;
        }
        for (const Signal &s : feed.signals) {
            if (!await_output(pid, out, s.after_output)) {
                ADD_FAILURE() << utility << " ended before it wrote \"" << s.after_output << "\"";
                break;
            }
            ::kill(pid, s.number);
        }
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        o.out = slurp(out);
        o.err = slurp(err);
        return o;
    }

    // The logged requests with request code CODE ("0x40046895"), as their input words.
    std::vector<std::string> logged_inputs(const std::string &code) const {
        std::vector<std::string> inputs;
        std::istringstream log(slurp(dir_ + "/requests.log"));
        for (std::string line; std::getline(log, line);) {
            std::istringstream fields(line);
            std::string pid, node, c, length, result, err, in;
            fields >> pid >> node >> c >> length >> result >> err >> in;
            if (c == code) {
                inputs.push_back(in.substr(3));
            }
        }
        return inputs;
    }
    int logged(const std::string &code) const {
        return static_cast<int>(logged_inputs(code).size());
    }

    // The card's state as `zcd-sim show` reports it.
    std::string card_state(int node) {
        const std::string shown = dir_ + "/show.txt";
        const std::string command = runner() + " show " + dir_ + " >" + shown;
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::istringstream lines(slurp(shown));
        const std::string heading = "/dev/zcd" + std::to_string(node) + ":";
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(heading, 0) == 0 && std::getline(lines, line)) {
                std::smatch m;
                if (std::regex_search(line, m, std::regex("\"state\":\"([a-z]+)\""))) {
                    return m[1];
                }
            }
        }
        return "?";
    }

    const std::string &dir() const { return dir_; }

    static std::string slurp(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    static std::string runner() { return std::string(ZARN_TEST_BUILD_DIR) + "/bin/zcd-sim"; }

    // In a child before exec: PATH opened as descriptor TARGET.
    static void redirect(const char *path, int flags, int target) {
        const int fd = ::open(path, flags, 0644);
        if (fd < 0 || ::dup2(fd, target) < 0) {
            ::_exit(126);
        }
        ::close(fd);
    }

    // Waits until the running PID has written TEXT to the file OUT; false when it ended first
    // or nothing came within a minute.
    static bool await_output(pid_t pid, const std::string &out, const std::string &text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!text.empty() && slurp(out).find(text) == std::string::npos) {
            siginfo_t ended{};  // looked at, not reaped: the caller collects the status
            if (::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                ended.si_pid != 0 || std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            const timespec pause{0, 10 * 1000 * 1000};
            ::nanosleep(&pause, nullptr);
        }
        return true;
    }

    std::string dir_;
};

// Request codes as the driver fixes them.
inline constexpr const char *leb_map = "0xc0086829";       // 'h'41
inline constexpr const char *attach_req = "0x40046895";    // 'h'149
inline constexpr const char *detach_req = "0x40046896";    // 'h'150
inline constexpr const char *detach_start = "0x40046897";  // 'h'151

inline const char *details = "Additional details about the error may be found in system logs.\n";

}  // namespace utility_test
