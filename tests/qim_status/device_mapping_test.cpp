// The block-device and control-device mappings through the driver's /proc entries, against
// the simulated driver in-process (the simulator redirects /proc/trelvan into its state).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "command_line.hpp"
#include "zcdsim_fixture.hpp"

namespace {

class StatusDeviceEntries : public zcdsim::test::SimTest {
  protected:
    // Rewrites one redirected /proc entry of the simulated driver.
    void write_entry(const std::string &path, const std::string &text) {
        std::FILE *file = std::fopen((state_dir() + "/root" + path).c_str(), "w");
        ASSERT_NE(file, nullptr) << path;
        std::fputs(text.c_str(), file);
        std::fclose(file);
    }
};

TEST_F(StatusDeviceEntries, BlockDeviceToControlDevice) {
    char buffer[4096] = "";
    EXPECT_EQ(qim::block_to_control_device("/dev/qimkiva", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "/dev/zcd0");  // "zcd0:0\n" is cut at the first ':'
    EXPECT_EQ(qim::block_to_control_device("/dev/qimkivc", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "/dev/zcd2");

    // Without a ':' the whole text counts, newline included; the result is bounded.
    write_entry("/proc/trelvan/qim/qimkivb/data_device", "zcd1\n");
    EXPECT_EQ(qim::block_to_control_device("/dev/qimkivb", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "/dev/zcd1\n");
    char small[7];
    EXPECT_EQ(qim::block_to_control_device("/dev/qimkivb", small, sizeof small), 0);
    EXPECT_STREQ(small, "/dev/z");

    // At most 79 bytes of the entry are read.
    write_entry("/proc/trelvan/qim/qimkivb/data_device", std::string(100, 'x'));
    EXPECT_EQ(qim::block_to_control_device("/dev/qimkivb", buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), "/dev/" + std::string(79, 'x'));

    EXPECT_EQ(qim::block_to_control_device("/dev/qimzz", buffer, sizeof buffer), -5);
}

TEST_F(StatusDeviceEntries, ControlDeviceToBlockDevice) {
    char buffer[256] = "";
    EXPECT_EQ(qim::control_to_block_device("/dev/zcd1", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "/dev/qimkivb");  // trailing newline stripped
    write_entry("/proc/trelvan/zcd1/channels/0/client", "<NULL>\r\n  ");
    EXPECT_EQ(qim::control_to_block_device("/dev/zcd1", buffer, sizeof buffer), -2);
    EXPECT_EQ(qim::control_to_block_device("/dev/zcd7", buffer, sizeof buffer), -5);
}

// Without the driver, queries name the device by PCI address and VSUs are refused; main never
// takes this path, the kind handlers still carry it.
TEST_F(StatusDeviceEntries, RegisterAccessQueries) {
    std::ostringstream out;
    EXPECT_EQ(qim::query_field(out, "vsu.size_bytes", false, "0000:01:00.0"), 3);
    EXPECT_EQ(qim::query_field(out, "kiv.serial_number", false, "0000:7f:1f.7"), 3);
    EXPECT_EQ(qim::query_field(out, "disk.x", false, "0000:01:00.0"), 1);
    EXPECT_EQ(out.str(),
              "VSU data not available while driver is not loaded.\n"
              "Failed to open device with driver not loaded: 0000:7f:1f.7\n"
              "Invalid field: disk.x\n");
}

}  // namespace
