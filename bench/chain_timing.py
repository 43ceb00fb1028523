#!/usr/bin/env python3
"""Times the launcher on a pseudo-terminal: from start to its first complete
frame, and the round trip lobby -> standin -> lobby (key 5 in the milling
sub-menu starts the tool book's stand-in, Enter returns).

    bench/chain_timing.py [BUILD_DIR [RUNS]]
"""
import os
import pty
import select
import sys
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
demo = os.path.join(build, "demo")
lobby = os.path.abspath(os.path.join(build, "bin", "lobby"))

MENU_END = "Ihre Wahl".encode()          # last row of the main menu
SUBMENU = "Werkzeugbuch".encode()         # last entry of the milling sub-menu
STANDIN = "Stellvertreter".encode()      # title of the stand-in's window


def wait_for(fd, marker, seen, timeout=5.0):
    """Reads until marker shows in what arrived since seen was reset."""
    deadline = time.monotonic() + timeout
    while marker not in seen:
        left = deadline - time.monotonic()
        if left <= 0:
            raise RuntimeError("timed out waiting for %r" % marker)
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                seen.extend(os.read(fd, 65536))
            except OSError:
                raise RuntimeError("terminal closed")
    return time.monotonic()


def one_run():
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(demo)
        os.environ["TERM"] = "xterm-256color"
        os.execv(lobby, ["lobby"])
    import fcntl, struct, termios
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    start = time.monotonic()
    seen = bytearray()
    first_frame = wait_for(fd, MENU_END, seen) - start
    seen.clear()
    os.write(fd, b"2")
    wait_for(fd, SUBMENU, seen)
    seen.clear()
    t0 = time.monotonic()
    os.write(fd, b"5")
    to_standin = wait_for(fd, STANDIN, seen) - t0
    seen.clear()
    t1 = time.monotonic()
    os.write(fd, b"\r")
    back = wait_for(fd, MENU_END, seen) - t1
    os.write(fd, b"0")
    os.waitpid(pid, 0)
    os.close(fd)
    return first_frame, to_standin, back


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


results = [one_run() for _ in range(runs)]
for name, i in (("start to first frame", 0), ("lobby -> standin", 1), ("standin -> lobby", 2)):
    ms = [r[i] * 1000 for r in results]
    print("%-22s median %6.1f ms  best %6.1f ms  (%d runs)" % (name, median(ms), min(ms), runs))
trip = [(r[1] + r[2]) * 1000 for r in results]
print("%-22s median %6.1f ms  best %6.1f ms" % ("round trip", median(trip), min(trip)))
