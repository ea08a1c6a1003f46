// Runs a built utility under the simulator's runner in a fresh state directory and
// captures what it wrote and how it ended. The state is shaped beforehand with the
// runner's own commands (set, node, fault), and its request log is read afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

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

    // Runs bin/<utility> with ARGS (each quoted for the shell).
    Outcome run(const std::string &utility, const std::vector<std::string> &args) {
        std::string command = runner() + " run " + dir_ + " -- " +
                              std::string(ZARN_TEST_BUILD_DIR) + "/bin/" + utility;
        for (const std::string &a : args) {
            command += " '" + a + "'";
        }
        const std::string out = dir_ + "/out.txt", err = dir_ + "/err.txt";
        command += " >" + out + " 2>" + err;
        Outcome o;
        const int raw = std::system(command.c_str());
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

    std::string dir_;
};

// Request codes as the driver fixes them.
inline constexpr const char *leb_map = "0xc0086829";       // 'h'41
inline constexpr const char *attach_req = "0x40046895";    // 'h'149
inline constexpr const char *detach_req = "0x40046896";    // 'h'150
inline constexpr const char *detach_start = "0x40046897";  // 'h'151

inline const char *details = "Additional details about the error may be found in system logs.\n";

}  // namespace utility_test
