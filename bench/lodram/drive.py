#!/usr/bin/env python3
"""Runs one uidriver scenario under Wine and adds the processor time that
the driven program costs to the driver's transcript.

Under Wine, GetProcessTimes (the driver's "times") reports next to nothing
for another process, and much of a Win32 program's cost is spent outside
it: in the wineserver, which serves every call that crosses processes, in
the X server, which draws its windows, and in the prefix's helper
processes (explorer.exe starts with the first window).  So this reads
Linux's own account, /proc/PID/task/*/schedstat (nanoseconds on the CPU),
of the program's process, the prefix's wineserver, the X server of
DISPLAY and every other process of the prefix, sampling while the driver
runs.  After each "elapsed" line of the transcript, and once when the
driver ends, it prints

    cpu program=MS wineserver=MS x=MS other=MS

counted from the moment the program's process appeared (the program's
own figure is its whole life so far).

    drive.py WINE_RUN DRIVER SCENARIO PROGRAM_NAME
      WINE_RUN      scripts/wine-run.sh
      DRIVER        uidriver.exe
      SCENARIO      the scenario file, as a Windows path for the driver
      PROGRAM_NAME  file name of the program the scenario starts
Environment: UPDATEKIT_WINEPREFIX (the prefix), DISPLAY.
"""
import glob
import os
import subprocess
import sys
import tempfile
import time

# The program is sampled often, so that its figure at its exit is close;
# the prefix's other processes, each a handful of threads, less often.
SAMPLE_SECONDS = 0.005
OTHERS_EVERY = 10


def cpu_ms(pid):
    total = 0
    for path in glob.glob('/proc/%d/task/*/schedstat' % pid):
        try:
            with open(path) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass  # the thread or process ended meanwhile
    return total / 1e6


def read(path):
    try:
        with open(path, 'rb') as f:
            return f.read()
    except OSError:
        return b''


class Account:
    """The counted processes: the program, the prefix's wineserver, the X
    server of DISPLAY and the prefix's other processes (the driver is
    not counted)."""

    def __init__(self, prefix, display, program):
        self.prefix = b'WINEPREFIX=' + prefix.encode()
        self.display = display.encode()
        self.program_name = program[:15].encode()  # the kernel keeps 15 bytes
        self.kind = {}
        self.program = self.server = self.x = None
        # Running before the scenario starts: never the program, even one
        # of the same name (a copy from the previous scenario may still be
        # ending).
        self.old = {int(e) for e in os.listdir('/proc') if e.isdigit()}
        self.scan()
        self.last = {}

    def take_start(self):
        """From the program's appearance on: what the others had spent."""
        self.start = {pid: cpu_ms(pid) for pid, kind in self.kind.items()
                      if kind in ('server', 'x', 'other')}

    def scan(self):
        """Tells new processes apart.  A process's name changes while it
        starts (a program created by the driver begins as a copy of the
        driver, then becomes the loader, then the program), so the
        prefix's processes are named again at every scan until one is
        the program."""
        for entry in os.listdir('/proc'):
            pid = int(entry) if entry.isdigit() else None
            if pid is None or self.kind.get(pid) in ('ignored', 'x', 'server', 'program'):
                continue
            name = read('/proc/%d/comm' % pid).strip()
            if pid not in self.kind:
                environ = read('/proc/%d/environ' % pid).split(b'\0')
                cmdline = read('/proc/%d/cmdline' % pid).split(b'\0')
                if environ == [b'']:
                    continue  # unreadable while the process execs: next time
                if name == b'Xvfb' and cmdline[1:2] == [self.display]:
                    self.kind[pid], self.x = 'x', pid
                    continue
                if self.prefix not in environ:
                    self.kind[pid] = 'ignored'
                    continue
                if name.startswith(b'wineserver'):
                    self.kind[pid], self.server = 'server', pid
                    continue
            if name.startswith(b'uidriver'):
                self.kind[pid] = 'driver'
            elif name == self.program_name and pid not in self.old and self.program is None:
                self.kind[pid], self.program = 'program', pid
            else:
                self.kind[pid] = 'other'

    def sample(self, others):
        """Until the program appears, every sample looks for it; then only
        those that also read the other processes look for new ones."""
        had_program = self.program is not None
        if not had_program or others:
            self.scan()
        if self.program is not None and not had_program:
            self.take_start()
        for pid, kind in self.kind.items():
            if kind == 'program' or (others and kind == 'other'):
                ms = cpu_ms(pid)
                if ms > 0:
                    self.last[pid] = ms

    def line(self):
        if self.program is None:
            return 'cpu program=0 wineserver=0 x=0 other=0\n'

        def spent(pid):
            return max(0.0, self.last.get(pid, 0.0) - self.start.get(pid, 0.0))
        for pid in (self.server, self.x):
            if pid:
                self.last[pid] = cpu_ms(pid)
        other = sum(spent(pid) for pid, kind in self.kind.items() if kind == 'other')
        return 'cpu program=%d wineserver=%d x=%d other=%d\n' % (
            spent(self.program), spent(self.server), spent(self.x), other)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    wine_run, driver, scenario, program = sys.argv[1:]
    account = Account(os.environ.get('UPDATEKIT_WINEPREFIX', ''),
                      os.environ.get('DISPLAY', ''), program)
    with tempfile.TemporaryFile() as transcript:
        child = subprocess.Popen([wine_run, driver, scenario], stdout=transcript,
                                 stderr=subprocess.STDOUT)
        printed = samples = 0
        while True:
            running = child.poll() is None
            account.sample(samples % OTHERS_EVERY == 0)
            samples += 1
            transcript.seek(0)
            lines = transcript.read().decode('utf-8', 'replace').splitlines(True)
            # The last line may still be being written: wait for its end.
            complete = lines if not running else [l for l in lines if l.endswith('\n')]
            for text in complete[printed:]:
                sys.stdout.write(text)
                if text.startswith('elapsed ') and account.program:
                    sys.stdout.write(account.line())
            printed = len(complete)
            if not running:
                break
            time.sleep(SAMPLE_SECONDS)
        sys.stdout.write(account.line())
        return child.returncode


if __name__ == '__main__':
    sys.exit(main())
