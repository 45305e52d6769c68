#!/usr/bin/env python3
"""Checks bench/receive_timeline.py on small made-up switch traces."""
import os
import re
import subprocess
import sys
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'receive_timeline.py')


def switch(cpu, t, prev, prev_name, state, nxt, nxt_name):
    pid, tid = prev
    return (f'{pid}/{tid} [{cpu:03d}] {t:.6f}: sched:sched_switch: prev_comm={prev_name} '
            f'prev_pid={tid} prev_prio=120 prev_state={state} ==> next_comm={nxt_name} '
            f'next_pid={nxt[1]} next_prio=120')


def rename(t, task, old, new):
    pid, tid = task
    return (f'{pid}/{tid} [002] {t:.6f}: task:task_rename: pid={tid} oldcomm={old} '
            f'newcomm={new} oom_score_adj=0')


def run(lines, cpus):
    out = subprocess.run([sys.executable, TOOL, cpus], input='\n'.join(lines) + '\n',
                         capture_output=True, text=True, check=True).stdout
    return [line for line in out.splitlines() if line.startswith('stack')]


IDLE = (0, 0)
CALLER, RECEIVER = (100, 100), (100, 101)


def round_of(receiver_cpu, extra=()):
    """A round: the caller runs on processor 2 from 1.000 to 1.006; the
    receive thread takes its turn there from 1.002 to 1.004 (receiver_cpu 2)
    or runs beside it on processor 3 all along (receiver_cpu 3)."""
    lines = [rename(0.999, CALLER, 'main', 'stack drain'),
             rename(0.999, RECEIVER, 'main', 'zn receive')]
    lines.append(switch(2, 1.000, IDLE, 'swapper/2', 'R', CALLER, 'stack drain'))
    if receiver_cpu == 2:
        lines += [switch(2, 1.002, CALLER, 'stack drain', 'R', RECEIVER, 'zn receive'),
                  switch(2, 1.004, RECEIVER, 'zn receive', 'R', CALLER, 'stack drain')]
    else:
        lines += [switch(3, 1.000, IDLE, 'swapper/3', 'R', RECEIVER, 'zn receive'),
                  switch(3, 1.006, RECEIVER, 'zn receive', 'S', IDLE, 'swapper/3')]
    lines += list(extra)
    lines += [switch(2, 1.006, CALLER, 'stack drain', 'S', IDLE, 'swapper/2'),
              rename(1.0065, CALLER, 'stack drain', 'main')]
    return lines


def slots(line):
    m = re.search(r'slots both on one cpu (\d+), on two (\d+)', line)
    return int(m.group(1)), int(m.group(2))


class Timeline(unittest.TestCase):
    def test_where_the_two_threads_ran(self):
        # Another run of the benchmark, whose receive thread has the same
        # name, on the other processor meanwhile: not one of this round's.
        other = (200, 201)
        foreign = [rename(0.999, other, 'main', 'zn receive'),
                   switch(3, 1.000, IDLE, 'swapper/3', 'R', other, 'zn receive'),
                   switch(3, 1.006, other, 'zn receive', 'S', IDLE, 'swapper/3')]
        cases = [
            ('taking turns on one processor', round_of(2), (0, 0)),
            ('side by side', round_of(3), (0, 12)),
            ('taking turns, another run beside them', round_of(2, foreign), (0, 0)),
        ]
        for name, lines, (same, apart) in cases:
            with self.subTest(name):
                reported = run(lines, '2,3')
                self.assertEqual(len(reported), 1, reported)
                self.assertEqual(slots(reported[0]), (same, apart), reported[0])


if __name__ == '__main__':
    unittest.main()
