#!/usr/bin/env python3
"""Times the launcher on a pseudo-terminal: from start to its first complete
frame, and the round trip lobby -> stand-in -> lobby through the process
sub-menu (key 6, then the first entry whose program in the demo
installation is the stand-in; Enter in the stand-in returns). Beside it,
the setup program from start to its first complete frame (the main menu
with the status window and the soft-key line; F8 leaves it to the
launcher), and the generation of the four configuration files
(bench/generate_timing).

    bench/chain_timing.py [BUILD_DIR [RUNS]]

Everything it waits for is found in the demo installation: the stand-in
behind the menu entries, and the texts the launcher shows, from its own
language file (so the timing holds for any language the demo is set to).
"""
import fcntl
import os
import pty
import select
import signal
import struct
import sys
import termios
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
demo = os.path.join(build, "demo")
lobby = os.path.abspath(os.path.join(build, "bin", "lobby"))
standin = os.path.realpath(os.path.join(build, "bin", "standin"))
tuner = os.path.abspath(os.path.join(build, "bin", "tuner"))
generate_timing = os.path.abspath(os.path.join(build, "bench", "generate_timing"))

# The entries of the process sub-menu (key 6 of the main menu): its key and
# the module's program. The process modules are not part of the suite, so
# the demo has the stand-in behind them; the sub-menu does not depend on
# which machine families are configured.
PROCESS_MENU_KEY = b"6"
PROCESS_ENTRIES = ((b"1", "turnjob"), (b"2", "milljob"), (b"3", "cycler"))
# The stand-in's window title (its own text, not the language file's).
STANDIN_TITLE = "Stellvertreter"
# F8 as an xterm sends it: leaves the setup program's main menu.
KEY_F8 = b"\x1b[19~"


def fail(message):
    print("chain_timing: " + message, file=sys.stderr)
    sys.exit(1)


def find_file(directory, name):
    """The entry of directory named name in any letter case, as the suite
    finds files; None when there is none."""
    for entry in sorted(os.listdir(directory)):
        if entry.lower() == name.lower():
            return os.path.join(directory, entry)
    return None


def config_value(path, key):
    """The value of key in a configuration file, None when it is missing."""
    with open(path, "rb") as f:
        for raw in f.read().split(b"\x1a")[0].splitlines():
            line = raw.strip()
            if line.startswith(b"#") or b"=" not in line:
                continue
            k, v = line.split(b"=", 1)
            if k.strip() == key.encode():
                return v.strip().decode("cp437")
    return None


def launcher_language_file():
    """The launcher's language file: vuvizi with the extension that SPREXT of
    its hardware component gives, the component named by the third INFO word
    of the first configured family."""
    for family in ("dnc.knf", "fnc.knf", "snc.knf"):
        path = find_file(demo, family)
        info = config_value(path, "INFO") if path else None
        if info and len(info.split()) >= 3:
            hardware = find_file(demo, info.split()[2] + ".khw")
            extension = (config_value(hardware, "SPREXT") if hardware else None) or "spr"
            language = find_file(demo, "vuvizi." + extension)
            if language:
                return language
            fail("no language file vuvizi.%s in %s" % (extension, demo))
    fail("no configured machine family in %s" % demo)


def language_text(data, group, index):
    """Text (group, index) of a language file."""
    count, = struct.unpack_from("<H", data, 10)
    if group >= count:
        fail("the launcher's language file has no group %d" % group)
    _, _, m, table, block = struct.unpack_from("<HHHII", data, 12 + 14 * group)
    end, = struct.unpack_from("<H", data, table + 2 * index) if index < m else (0,)
    if not end & 0x8000:
        fail("the launcher's language file has no text %d/%d" % (group, index))
    start = struct.unpack_from("<H", data, table + 2 * (index - 1))[0] & 0x7FFF if index else 0
    return data[block + start:block + (end & 0x7FFF) - 1].decode("cp437")


def standin_entry():
    """The key of the first process sub-menu entry behind which the demo has
    the stand-in."""
    for key, program in PROCESS_ENTRIES:
        path = find_file(demo, program)
        if path and os.path.realpath(path) == standin:
            return key
    fail("no entry of the process sub-menu starts the stand-in in %s" % demo)


if not os.path.isfile(os.path.join(demo, "lobby")) or not os.access(lobby, os.X_OK):
    fail("no launcher in %s (build the programs and the demo installation first)" % build)
if not os.access(tuner, os.X_OK):
    fail("no setup program in %s" % build)
with open(launcher_language_file(), "rb") as f:
    texts = f.read()
MENU_END = language_text(texts, 1, 2)         # last row of every menu
PROCESS_HEADING = language_text(texts, 64, 1)  # heading of the process sub-menu
ENTRY_KEY = standin_entry()
# The setup program's language file sits beside the launcher's.
tuner_language = launcher_language_file().replace("vuvizi.", "tuner.")
with open(tuner_language, "rb") as f:
    tuner_texts = f.read()
drafter = find_file(demo, "drafter.knf")
drawing = (config_value(drafter, "INFO") or "").split()[:1] if drafter else []
# The setup program's main menu complete: its prompt (row 1), the last
# soft key with its label, and the status window down to its last row
# (the drawing component, when drawing input is configured).
TUNER_FRAME = [language_text(tuner_texts, 132, 20), "8" + language_text(tuner_texts, 141, 8).split("|")[0]] + drawing


class Screen:
    """What the terminal shows, as far as the timing needs it: the characters
    of 80 x 25 cells. The programs send only the cells that change and move
    the cursor over the others, so a text is found on the screen, not in
    the bytes that arrived."""

    def __init__(self):
        self.clear()
        self.pending = b""

    def clear(self):
        self.cells = [[" "] * 80 for _ in range(25)]
        self.x = self.y = 0

    def text(self):
        return "\n".join("".join(row) for row in self.cells)

    def put(self, ch):
        if 0 <= self.y < 25 and 0 <= self.x < 80:
            self.cells[self.y][self.x] = ch
        self.x += 1

    def csi(self, params, final):
        private = params.startswith("?")
        numbers = [int(p) if p.isdigit() else 0 for p in params.lstrip("?").split(";")]
        first = numbers[0] if numbers else 0
        if private:
            if final == "h" and 1049 in numbers:  # the other screen, cleared
                self.clear()
            elif final == "l" and 1049 in numbers:  # back to the screen of the shell
                self.clear()
        elif final in "Hf":
            self.y = max(first, 1) - 1
            self.x = max(numbers[1] if len(numbers) > 1 else 1, 1) - 1
        elif final == "J" and first == 2:
            self.cells = [[" "] * 80 for _ in range(25)]
        elif final == "K" and 0 <= self.y < 25:
            for x in range(max(self.x, 0), 80):
                self.cells[self.y][x] = " "
        elif final == "X" and 0 <= self.y < 25:
            for x in range(self.x, min(80, self.x + max(first, 1))):
                self.cells[self.y][x] = " "
        elif final == "C":
            self.x += max(first, 1)
        elif final == "D":
            self.x -= max(first, 1)
        elif final == "A":
            self.y -= max(first, 1)
        elif final == "B":
            self.y += max(first, 1)
        elif final == "G":
            self.x = max(first, 1) - 1
        elif final == "d":
            self.y = max(first, 1) - 1

    def feed(self, data):
        data = self.pending + data
        self.pending = b""
        i, n = 0, len(data)
        while i < n:
            b = data[i]
            if b == 0x1B:
                if i + 1 >= n:
                    break
                kind = data[i + 1]
                if kind == ord("["):
                    j = i + 2
                    while j < n and not 0x40 <= data[j] <= 0x7E:
                        j += 1
                    if j >= n:
                        break
                    self.csi(data[i + 2:j].decode("ascii", "replace"), chr(data[j]))
                    i = j + 1
                elif kind == ord("]"):  # operating system command, to BEL or ST
                    end = data.find(b"\x07", i)
                    st = data.find(b"\x1b\\", i)
                    ends = [e + 1 for e in (end,) if e >= 0] + [e + 2 for e in (st,) if e >= 0]
                    if not ends:
                        break
                    i = min(ends)
                elif kind in b"()":
                    if i + 2 >= n:
                        break
                    i += 3
                else:
                    i += 2
                continue
            if b == 0x0D:
                self.x = 0
            elif b == 0x0A:
                self.y += 1
            elif b == 0x08:
                self.x -= 1
            elif b >= 0x20:
                size = 1 if b < 0x80 else 2 if b < 0xE0 else 3 if b < 0xF0 else 4
                if i + size > n:
                    break
                self.put(data[i:i + size].decode("utf-8", "replace"))
                i += size
                continue
            i += 1
        self.pending = data[i:]


def wait_for(fd, marker, screen, timeout=5.0):
    """Reads until marker shows on the screen."""
    deadline = time.monotonic() + timeout
    while marker not in screen.text():
        left = deadline - time.monotonic()
        if left <= 0:
            raise TimeoutError("timed out waiting for %r" % marker)
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                raise TimeoutError("the terminal closed while waiting for %r" % marker)
            screen.feed(chunk)
    return time.monotonic()


def wait_for_all(fd, markers, screen, timeout=5.0):
    """Reads until every marker shows on the screen at once."""
    deadline = time.monotonic() + timeout
    while not all(m in screen.text() for m in markers):
        missing = [m for m in markers if m not in screen.text()]
        wait_for(fd, missing[0], screen, max(deadline - time.monotonic(), 0.001))
    return time.monotonic()


def end_child(pid, timeout=5.0):
    """Waits for the program on the terminal to end; stops it when it does
    not. True when it ended by itself."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        done, _ = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            return True
        time.sleep(0.01)
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    return False


def start_in_demo(program, name):
    """Starts a program of the demo installation on a pseudo-terminal of
    80 x 25; its pid and the terminal's master."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.chdir(demo)
            os.environ["TERM"] = "xterm-256color"
            os.execv(program, [name])
        finally:
            os._exit(127)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    return pid, fd


def one_run():
    pid, fd = start_in_demo(lobby, "lobby")
    try:
        start = time.monotonic()
        screen = Screen()
        first_frame = wait_for(fd, MENU_END, screen) - start
        os.write(fd, PROCESS_MENU_KEY)
        wait_for(fd, PROCESS_HEADING, screen)
        t0 = time.monotonic()
        os.write(fd, ENTRY_KEY)
        to_standin = wait_for(fd, STANDIN_TITLE, screen) - t0
        t1 = time.monotonic()
        os.write(fd, b"\r")
        back = wait_for(fd, MENU_END, screen) - t1
        os.write(fd, b"0")
    except TimeoutError as e:
        end_child(pid, 0)
        os.close(fd)
        fail(str(e))
    ended = end_child(pid)
    os.close(fd)
    if not ended:
        fail("the launcher did not end on key 0")
    return first_frame, to_standin, back


def tuner_run():
    """The setup program from start to its complete main menu; F8 then
    leaves it to the launcher, which key 0 ends."""
    pid, fd = start_in_demo(tuner, "tuner")
    try:
        start = time.monotonic()
        screen = Screen()
        first_frame = wait_for_all(fd, TUNER_FRAME, screen) - start
        os.write(fd, KEY_F8)
        wait_for(fd, MENU_END, screen)
        os.write(fd, b"0")
    except TimeoutError as e:
        end_child(pid, 0)
        os.close(fd)
        fail("setup program: " + str(e))
    ended = end_child(pid)
    os.close(fd)
    if not ended:
        fail("the launcher did not end on key 0 after the setup program")
    return first_frame


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


results = [one_run() for _ in range(runs)]
for name, i in (("start to first frame", 0), ("lobby -> standin", 1), ("standin -> lobby", 2)):
    ms = [r[i] * 1000 for r in results]
    print("%-22s median %6.1f ms  best %6.1f ms  (%d runs)" % (name, median(ms), min(ms), runs))
trip = [(r[1] + r[2]) * 1000 for r in results]
print("%-22s median %6.1f ms  best %6.1f ms" % ("round trip", median(trip), min(trip)))
tuner_ms = [tuner_run() * 1000 for _ in range(runs)]
print("%-22s median %6.1f ms  best %6.1f ms  (%d runs)" % ("setup to first frame", median(tuner_ms), min(tuner_ms), runs))
sys.stdout.flush()
if not os.access(generate_timing, os.X_OK):
    fail("no %s (build with the benchmarks)" % generate_timing)
generated = os.spawnv(os.P_WAIT, generate_timing, [generate_timing, demo, str(max(runs, 20))])
if generated != 0:
    fail("generating the configuration files failed")
