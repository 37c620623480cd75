#!/usr/bin/python3
"""Two commands timed in turn as whole processes, without a shell between.

    pairs.py RUNS 'OURS ...' 'PEER ...'

Each command line is split as a shell splits words (shlex) and started
RUNS times, the two alternately, with empty input and their output thrown
away. Prints one line: the medians of our wall and processor milliseconds,
the peer's, and the median of the pair-by-pair ratios of wall time
peer / ours and ours / peer.
"""
import os
import shlex
import statistics
import subprocess
import sys
import time


def run(argv):
    start = time.monotonic()
    child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(child.pid, 0)
    wall = (time.monotonic() - start) * 1e3
    child.returncode = 0
    return wall, (usage.ru_utime + usage.ru_stime) * 1e3


def main():
    runs = int(sys.argv[1])
    ours, peer = shlex.split(sys.argv[2]), shlex.split(sys.argv[3])
    run(ours), run(peer)  # warm-up, not counted
    results = [(run(ours), run(peer)) for _ in range(runs)]
    ours_wall = statistics.median(o[0] for o, _ in results)
    ours_cpu = statistics.median(o[1] for o, _ in results)
    peer_wall = statistics.median(p[0] for _, p in results)
    peer_cpu = statistics.median(p[1] for _, p in results)
    peer_over_ours = statistics.median(p[0] / o[0] for o, p in results)
    ours_over_peer = statistics.median(o[0] / p[0] for o, p in results)
    print(f"{ours_wall:.1f} {ours_cpu:.1f} {peer_wall:.1f} {peer_cpu:.1f} {peer_over_ours:.2f} {ours_over_peer:.2f}")


main()
