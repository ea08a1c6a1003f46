/*
 * The command runner of the cluster detection: runs one fixed shell command through a read
 * pipe and hands its standard output, line by line, to a line_processor.
 *
 * Every command gets " 2>/dev/null" appended, so its complaints never reach the caller's
 * terminal; a command that is missing or fails therefore shows up as no output and a
 * non-zero status. The commands are constant texts of the cluster clients: nothing from
 * outside the library reaches a command line. The pipe is opened close-on-exec, so a
 * command started later from another thread does not inherit it.
 *
 * Nothing else in the library starts processes.
 */
#ifndef ZARN_PLATFORM_COMMAND_PROCESSOR_HPP
#define ZARN_PLATFORM_COMMAND_PROCESSOR_HPP

#include <cstdio>
#include <string>

namespace zarn {

// A per-line parser of a command's output.
class line_processor {
  public:
    line_processor() = default;
    line_processor(const line_processor &) = delete;
    line_processor &operator=(const line_processor &) = delete;
    virtual ~line_processor();

    // One line of output, its newline included (a piece of a long line has none); true
    // when the parser is done and wants no further lines.
    virtual bool process_line(const std::string &line) = 0;
};

class command_processor {
  public:
    // How the pipe is opened; popen unless a test stands in for it.
    using pipe_opener = FILE *(*)(const char *command, const char *mode);

    // Starts `command` + " 2>/dev/null" through the shell. When the pipe cannot be opened:
    // std::runtime_error "Couldn't execute <command> 2>/dev/null".
    explicit command_processor(const std::string &command);
    command_processor(const std::string &command, pipe_opener open);
    command_processor(const command_processor &) = delete;
    command_processor &operator=(const command_processor &) = delete;
    // Closes the pipe (waiting for the command) when run() did not.
    virtual ~command_processor();

    // Feeds the output to `parser` until it answers true, reads and drops the rest so that
    // the command can finish, then closes the pipe and answers the command's wait status
    // (0 when it exited with 0). An exception from the parser leaves at once; the
    // destructor then closes the pipe.
    int run(line_processor &parser);

  private:
    FILE *pipe_ = nullptr;
};

// The text appended to every command.
const std::string &discard_stderr_suffix();

}  // namespace zarn

#endif
