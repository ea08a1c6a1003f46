// The command runner: one shell command through a read pipe, fed line by line to a parser.
#include "zarn/platform/command_processor.hpp"

#include <stdio.h>

#include <stdexcept>

namespace zarn {

namespace {

// Longest piece of a line handed to a parser; a longer line arrives in several pieces.
constexpr int piece_size = 511;

}  // namespace

const std::string &discard_stderr_suffix() {
    static const std::string suffix = " 2>/dev/null";
    return suffix;
}

line_processor::~line_processor() = default;

command_processor::command_processor(const std::string &command)
    : command_processor(command, ::popen) {}

command_processor::command_processor(const std::string &command, pipe_opener open) {
    const std::string line = command + discard_stderr_suffix();
    // "e": the pipe's descriptor is close-on-exec in this process.
    pipe_ = open(line.c_str(), "re");
    if (pipe_ == nullptr) {
        throw std::runtime_error("Couldn't execute " + line);
    }
}

command_processor::~command_processor() {
    if (pipe_ != nullptr) {
        ::pclose(pipe_);
    }
}

int command_processor::run(line_processor &parser) {
    char buffer[piece_size + 1];
    bool feeding = true;
    while (std::fgets(buffer, sizeof buffer, pipe_) != nullptr) {
        if (feeding && parser.process_line(std::string(buffer))) {
            feeding = false;
        }
    }
    FILE *const pipe = pipe_;
    pipe_ = nullptr;
    return ::pclose(pipe);
}

}  // namespace zarn
