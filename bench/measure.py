#!/usr/bin/env python3
"""Runs one command as a whole process and prints "wall cpu peakKiB":
wall and CPU seconds (user + system, to the microsecond, from the kernel's
own accounting of the finished process) and its peak resident memory.
Its output goes to /dev/null.
    measure.py COMMAND [ARG ...]"""
import os
import subprocess
import sys
import time

start = time.monotonic()
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
_, _, usage = os.wait4(child.pid, 0)
wall = time.monotonic() - start
print(f"{wall:.4f} {usage.ru_utime + usage.ru_stime:.4f} {usage.ru_maxrss}")
