// Test fixtures that capture what code writes to stdout or stderr, byte for byte, and that
// feed chosen input to stdin. Both work on the file descriptor, so output written through
// the C stdio streams, iostreams or write(2) is all seen.
#pragma once

#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace zarn::test {

// Redirects stdout or stderr into a temporary file until finish() (or destruction).
class stream_capture {
  public:
    explicit stream_capture(std::FILE *stream) : stream_(stream), fd_(fileno(stream)) {
        std::fflush(stream_);
        file_ = std::tmpfile();
        saved_fd_ = dup(fd_);
        if (file_ == nullptr || saved_fd_ < 0 || dup2(fileno(file_), fd_) < 0) {
            throw std::runtime_error("stream_capture: cannot redirect the stream");
        }
    }
    stream_capture(const stream_capture &) = delete;
    stream_capture &operator=(const stream_capture &) = delete;
    ~stream_capture() {
        restore();
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    // Ends the capture and returns every byte written since it began.
    std::string finish() {
        restore();
        std::string bytes;
        std::rewind(file_);
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file_)) > 0;) {
            bytes.append(chunk, n);
        }
        return bytes;
    }

  private:
    void restore() {
        if (saved_fd_ >= 0) {
            std::fflush(stream_);
            dup2(saved_fd_, fd_);
            close(saved_fd_);
            saved_fd_ = -1;
        }
    }

    std::FILE *stream_;
    int fd_;
    std::FILE *file_ = nullptr;
    int saved_fd_ = -1;
};

// Makes stdin read the given bytes (then end of input) while the object lives.
class stdin_feed {
  public:
    explicit stdin_feed(const std::string &input) {
        std::FILE *file = std::tmpfile();
        if (file == nullptr) {
            throw std::runtime_error("stdin_feed: no temporary file");
        }
        std::fwrite(input.data(), 1, input.size(), file);
        std::fflush(file);
        std::rewind(file);
        __fpurge(stdin);
        saved_fd_ = dup(STDIN_FILENO);
        if (saved_fd_ < 0 || dup2(fileno(file), STDIN_FILENO) < 0) {
            std::fclose(file);
            throw std::runtime_error("stdin_feed: cannot redirect stdin");
        }
        std::fclose(file);  // the duplicated descriptor keeps the file open
        clearerr(stdin);
    }
    stdin_feed(const stdin_feed &) = delete;
    stdin_feed &operator=(const stdin_feed &) = delete;
    ~stdin_feed() {
        __fpurge(stdin);
        dup2(saved_fd_, STDIN_FILENO);
        close(saved_fd_);
        clearerr(stdin);
    }

  private:
    int saved_fd_ = -1;
};

}  // namespace zarn::test
