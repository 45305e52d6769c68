#!/usr/bin/env python3
"""Where the threads of the receive benchmark ran, round by round.

The benchmark (transport_receive) names its threads: the main thread is
"stack drain" while it takes the stack's messages and "pipe consume" while it
is the reference pipeline's consumer; the writers are "stack write" and
"pipe write", the pipeline's reading thread "pipe receive"; the transport's
own receive thread is "zn receive". From a switch trace of a run this tells,
for every round of the stack and of the pipeline, how long the round took,
how long each of its threads ran, how long none, one or two of them ran at
once, in how many half-millisecond slots the caller and the receiving thread
both ran on one processor or on two (or only one of them ran), how often the
caller slept and the receiving thread was preempted, which processors they
used, and how long other tasks held the processors of the set meanwhile (the
set given as the argument, as taskset had it; else every processor the
benchmark's threads used).

    perf record -e sched:sched_switch,task:task_rename -a -o switches.data -- \\
        taskset -c 2,3 build/release/bin/transport_receive --benchmark_repetitions=1
    perf script -i switches.data -F pid,tid,cpu,time,event,trace | \\
        python3 bench/receive_timeline.py 2,3
"""
import collections
import re
import sys

SWITCH = re.compile(
    r'^\s*(-?\d+)/(-?\d+)\s+\[(\d+)\]\s+([\d.]+):\s+sched:sched_switch:\s+prev_comm=(.*?) '
    r'prev_pid=(\d+) prev_prio=\d+ prev_state=(\S+) ==> next_comm=(.*?) next_pid=(\d+)')
RENAME = re.compile(
    r'^\s*(-?\d+)/(-?\d+)\s+\[(\d+)\]\s+([\d.]+):\s+task:task_rename:\s+pid=(\d+) '
    r'oldcomm=(.*?) newcomm=(.*?) oom')
SLOT = 0.0005

KINDS = (
    ('stack', 'stack drain', 'zn receive', {'zn receive', 'stack write'}),
    ('pipeline', 'pipe consume', 'pipe receive', {'pipe receive', 'pipe write'}),
)


def read(lines):
    runs = []  # (tid, cpu, start, end, name at the switch out, state left in)
    marks = []  # (time, tid, old name, new name)
    process = {}  # tid -> pid, for the threads whose process a line named
    on_cpu = {}
    for line in lines:
        m = SWITCH.match(line)
        if m:
            cpu, t = int(m.group(3)), float(m.group(4))
            prev, nxt = int(m.group(6)), int(m.group(9))
            # The line's own pid/tid is the thread switched out.
            if int(m.group(2)) == prev and int(m.group(1)) > 0:
                process[prev] = int(m.group(1))
            if cpu in on_cpu and on_cpu[cpu][0] == prev:
                runs.append((prev, cpu, on_cpu[cpu][1], t, m.group(5), m.group(7)))
            on_cpu[cpu] = (nxt, t)
            continue
        m = RENAME.match(line)
        if m:
            if int(m.group(1)) > 0:
                process[int(m.group(2))] = int(m.group(1))
            marks.append((float(m.group(4)), int(m.group(5)), m.group(6), m.group(7)))
    runs.sort(key=lambda r: r[2])
    return runs, marks, process


def rounds(marks, name):
    start = {}
    for t, tid, old, new in marks:
        if new == name:
            start[tid] = t
        elif old == name and tid in start:
            yield tid, start.pop(tid), t


def report(runs, marks, process, cpu_set):
    for kind, caller_name, receiver_name, others in KINDS:
        for caller, a, b in rounds(marks, caller_name):
            inside = [r for r in runs if r[3] > a and r[2] < b]
            ours = {caller: 'caller'}
            # Only the caller's own process: another run of the benchmark on
            # the machine names its threads alike.
            mine_too = lambda tid: process.get(tid) == process.get(caller)
            for r in inside:
                if r[4] in others and r[0] != 0 and mine_too(r[0]):
                    ours[r[0]] = r[4]
            # A thread that names itself for its run gives its old name back
            # before it ends, so its last switch shows the old one.
            for t, tid, _, new in marks:
                if new in others and a - 1 < t < b and mine_too(tid):
                    ours.setdefault(tid, new)
            mine = [(max(r[2], a), min(r[3], b), r[0], r[1]) for r in inside if r[0] in ours]
            foreign = sum(min(r[3], b) - max(r[2], a) for r in inside
                          if r[0] not in ours and r[0] != 0 and r[1] in cpu_set)
            ran = collections.Counter()
            for s, e, tid, _ in mine:
                ran[ours[tid]] += e - s
            points = sorted({a, b} | {s for s, _, _, _ in mine} | {e for _, e, _, _ in mine})
            together = collections.Counter()
            for s, e in zip(points, points[1:]):
                mid = (s + e) / 2
                together[min(2, sum(1 for x in mine if x[0] <= mid < x[1]))] += e - s
            receivers = {tid for tid, n in ours.items() if n == receiver_name}
            same = apart = alone = 0
            for i in range(int((b - a) / SLOT) + 1):
                s, e = a + i * SLOT, a + (i + 1) * SLOT
                c1 = {x[3] for x in mine if x[2] == caller and x[0] < e and x[1] > s}
                c2 = {x[3] for x in mine if x[2] in receivers and x[0] < e and x[1] > s}
                if c1 and c2:
                    if len(c1 | c2) == 1:
                        same += 1
                    else:
                        apart += 1
                elif c1 or c2:
                    alone += 1
            whole = [r for r in runs if r[2] >= a and r[3] <= b]
            sleeps = sum(1 for r in whole if r[0] == caller and r[5].startswith(('S', 'D')))
            preempted = sum(1 for r in whole if r[0] in receivers and r[5].startswith('R'))
            per_cpu = collections.Counter()
            for s, e, _, cpu in mine:
                per_cpu[cpu] += e - s
            ms = lambda v: f'{1e3 * v:.2f}'
            print(f'{kind:8s} {ms(b - a):>6s} ms | ran: ' +
                  ', '.join(f'{n} {ms(v)}' for n, v in sorted(ran.items())) +
                  ' | none/one/both ran: ' + '/'.join(ms(together[k]) for k in range(3)) +
                  f' | slots both on one cpu {same}, on two {apart}, one alone {alone}' +
                  f' | caller slept {sleeps}, receiver preempted {preempted}' +
                  ' | cpus ' + ' '.join(f'{c}:{ms(v)}' for c, v in sorted(per_cpu.items())) +
                  f' | others on them {ms(foreign)}')


if __name__ == '__main__':
    if len(sys.argv) > 1 and not re.fullmatch(r'\d+(,\d+)*', sys.argv[1]):
        sys.exit(__doc__)
    runs, marks, process = read(sys.stdin)
    if len(sys.argv) > 1:
        cpu_set = {int(c) for c in sys.argv[1].split(',')}
    else:
        names = {n for _, _, _, others in KINDS for n in others} | {k[1] for k in KINDS}
        cpu_set = {r[1] for r in runs if r[4] in names}
    report(runs, marks, process, cpu_set)
