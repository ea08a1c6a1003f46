// Reading an XSVF file into memory: present, missing, not openable and not readable.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "capture.hpp"
#include "zarn/handles/update/xsvf_player.hpp"

namespace zarn::test {
namespace {

class XsvfFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/zarn-xsvf.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Reads PATH; the answer, the output and the buffer's bytes.
    int read(const std::string &path, std::string &output, std::string &content) {
        std::uint8_t *buffer = reinterpret_cast<std::uint8_t *>(1);
        std::uint32_t size = 99;
        stream_capture out(stdout);
        const int answer = xsvf_read_file(path.c_str(), &buffer, &size);
        output = out.finish();
        if (answer == 0) {
            content.assign(reinterpret_cast<const char *>(buffer), size);
        } else {
            EXPECT_EQ(buffer, nullptr);
            EXPECT_EQ(size, 0u);
        }
        std::free(buffer);
        return answer;
    }

    std::string dir_;
};

TEST_F(XsvfFileTest, ReadsTheWholeFile) {
    const std::string path = dir_ + "/a.xsvf";
    std::ofstream(path, std::ios::binary) << std::string("\x07\x00\x00", 3);
    std::string output, content;
    EXPECT_EQ(read(path, output, content), 0);
    EXPECT_EQ(output, "");
    EXPECT_EQ(content, std::string("\x07\x00\x00", 3));
}

TEST_F(XsvfFileTest, EachFailureHasItsMessage) {
    std::string output, content;
    const std::string missing = dir_ + "/missing.xsvf";
    EXPECT_EQ(read(missing, output, content), -1);
    EXPECT_EQ(output, "error: unable to stat file " + missing + "\n");

    // A socket has a status but cannot be opened as a file.
    const std::string socket_path = dir_ + "/sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    EXPECT_EQ(read(socket_path, output, content), -1);
    EXPECT_EQ(output, "error: unable to open " + socket_path + " for reading\n");
    ::close(fd);

    // A directory opens, but reading it fails.
    EXPECT_EQ(read(dir_, output, content), -1);
    EXPECT_EQ(output, "error: failed to read file " + dir_ + "\n");
}

}  // namespace
}  // namespace zarn::test
