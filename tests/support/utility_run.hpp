// Runs a built utility under the simulator's runner in a fresh state directory and
// captures what it wrote and how it ended. The state is shaped beforehand with the
// runner's own commands (set, node, fault), and its request log is read afterwards. The
// utility's standard input is the text given (nothing: end of input at once), and a run can
// be sent a stop signal once the driver has seen a given request.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

// The path a utility is started with (its argv[0]).
inline std::string program_path(const char *utility) {
    return std::string(ZARN_TEST_BUILD_DIR) + "/bin/" + utility;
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
        char tmpl[] = "/tmp/qim-e2e.XXXXXX";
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

    // Runs bin/<utility> with ARGS (each quoted for the shell), INPUT on its standard input.
    Outcome run(const std::string &utility, const std::vector<std::string> &args,
                const std::string &input = "") {
        const std::string command = command_line(utility, args, input);
        Outcome o;
        const int raw = std::system(command.c_str());
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        collect(o);
        return o;
    }

    // As run, and sends SIGNAL to the utility's process group as soon as the request log
    // holds a request with CODE (within 30 s; a run that never gets there is not signalled).
    Outcome run_signalled(const std::string &utility, const std::vector<std::string> &args,
                          int signal_number, const std::string &code,
                          const std::string &input = "") {
        const std::string command = "exec " + command_line(utility, args, input);
        Outcome o;
        const pid_t pid = ::fork();
        if (pid < 0) {
            ADD_FAILURE() << "fork failed";
            return o;
        }
        if (pid == 0) {
            ::setpgid(0, 0);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::setpgid(pid, pid);
        for (int waited_ms = 0; waited_ms < 30000; waited_ms += 2) {
            int raw = 0;
            if (::waitpid(pid, &raw, WNOHANG) == pid) {
                ADD_FAILURE() << "the run ended before " << code << " was logged";
                o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                collect(o);
                return o;
            }
            if (logged(code) > 0) {
                break;
            }
            ::usleep(2000);
        }
        ::kill(-pid, signal_number);
        int raw = 0;
        while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        collect(o);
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

    std::string command_line(const std::string &utility, const std::vector<std::string> &args,
                             const std::string &input) {
        std::string command = runner() + " run " + dir_ + " -- " +
                              std::string(ZARN_TEST_BUILD_DIR) + "/bin/" + utility;
        for (const std::string &a : args) {
            command += " '" + a + "'";
        }
        const std::string in = dir_ + "/in.txt";
        std::ofstream(in, std::ios::binary) << input;
        return command + " <" + in + " >" + dir_ + "/out.txt 2>" + dir_ + "/err.txt";
    }

    void collect(Outcome &o) const {
        o.out = slurp(dir_ + "/out.txt");
        o.err = slurp(dir_ + "/err.txt");
    }

    std::string dir_;
};

}  // namespace utility_test
