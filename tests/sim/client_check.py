# A client that knows nothing of the library: Python's os.open and fcntl.ioctl against the
# simulated driver. Run under `zcd-sim run`; "set" switches the beacon of /dev/zcd0 on,
# "check" expects it on (state carried from the previous process).
import errno
import fcntl
import os
import struct
import sys

INTERFACE = 0x80086817
VERSION = 0x84286832
BEACON = 0xC0086811
UNKNOWN = 0xC0086899


def expect_errno(err, fn, *args):
    try:
        fn(*args)
    except OSError as e:
        assert e.errno == err, "%s: %s instead of %s" % (fn.__name__, e, errno.errorcode[err])
        return
    raise AssertionError("%s did not fail with %s" % (fn.__name__, errno.errorcode[err]))


def beacon(fd, op):
    rec = bytearray(struct.pack("<II", op, 0))
    fcntl.ioctl(fd, BEACON, rec)
    return rec[0]


def main(step):
    fd = os.open("/dev/zcd0", os.O_RDWR)
    rec = bytearray(8)
    fcntl.ioctl(fd, INTERFACE, rec)
    assert struct.unpack("<II", rec) == (63, 5), rec
    ver = bytearray(1064)
    fcntl.ioctl(fd, VERSION, ver)
    assert struct.unpack_from("<III", ver, 20) == (3, 2, 15), ver[20:32]
    expect_errno(errno.ENOTTY, fcntl.ioctl, fd, UNKNOWN, bytearray(8))
    expect_errno(errno.ENOENT, os.open, "/dev/zcd200", os.O_RDWR)
    assert not os.access("/dev/mem", os.W_OK)
    assert not os.path.exists("/dev/mem")
    expect_errno(errno.ENOENT, os.open, "/dev/mem", os.O_RDWR)
    if step == "set":
        assert beacon(fd, 2) == 0
        beacon(fd, 1)
    else:
        assert beacon(fd, 2) == 1, "the beacon state did not reach this process"
    os.close(fd)
    print("ok", step)


main(sys.argv[1])
