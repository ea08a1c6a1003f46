/*
 * A client built like the project's programs (sanitizers included) that talks to the
 * simulated driver with plain open/ioctl, under `zcd-sim run`. Same checks as
 * client_check.py: "set" switches the beacon of /dev/zcd0 on, "check" expects it on.
 * "read PATH" copies a file to standard output (a reader of the word size of this build).
 */
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

static int failures;

static void expect(int ok, const char *what) {
    if (!ok) {
        fprintf(stderr, "raw_client: %s\n", what);
        ++failures;
    }
}

static uint32_t word(const unsigned char *b, size_t off) {
    return (uint32_t)b[off] | (uint32_t)b[off + 1] << 8 | (uint32_t)b[off + 2] << 16 |
           (uint32_t)b[off + 3] << 24;
}

static int copy_file(const char *path) {
    FILE *f = fopen(path, "r");
    if (!f) {
        perror(path);
        return 1;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        fwrite(buf, 1, n, stdout);
    }
    fclose(f);
    return 0;
}

int main(int argc, char **argv) {
    if (argc == 3 && strcmp(argv[1], "read") == 0) {
        return copy_file(argv[2]);
    }
    const int set = argc > 1 && strcmp(argv[1], "set") == 0;
    int fd = open("/dev/zcd0", O_RDWR);
    expect(fd >= 0, "/dev/zcd0 does not open");
    if (fd < 0) {
        return 1;
    }
    unsigned char iface[8] = {0};
    expect(ioctl(fd, 0x80086817, iface) == 0, "interface request failed");
    expect(word(iface, 0) == 63 && word(iface, 4) == 5, "interface is not 63.5");
    unsigned char ver[1064] = {0};
    expect(ioctl(fd, 0x84286832, ver) == 0, "version request failed");
    expect(word(ver, 20) == 3 && word(ver, 24) == 2 && word(ver, 28) == 15, "driver is not 3.2.15");
    errno = 0;
    expect(ioctl(fd, 0xc0086899, iface) == -1 && errno == ENOTTY, "unknown request not ENOTTY");
    errno = 0;
    expect(open("/dev/zcd200", O_RDWR) == -1 && errno == ENOENT, "absent node not ENOENT");
    expect(access("/dev/mem", W_OK) != 0, "/dev/mem is writable");
    unsigned char beacon[8] = {2, 0, 0, 0, 0, 0, 0, 0};
    expect(ioctl(fd, 0xc0086811, beacon) == 0, "beacon query failed");
    expect(beacon[0] == (set ? 0 : 1), set ? "beacon already on" : "beacon state was lost");
    if (set) {
        unsigned char on[8] = {1, 0, 0, 0, 0, 0, 0, 0};
        expect(ioctl(fd, 0xc0086811, on) == 0, "beacon on failed");
    }
    expect(close(fd) == 0, "close failed");
    return failures ? 1 : 0;
}
