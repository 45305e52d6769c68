#!/usr/bin/env python3
"""What a second core gives the receive path, measured in turns.

The stack's wall time on two cores is judged against its own time on one.
On a shared machine a processor's speed and its neighbours' load change from
minute to minute, so one-core and two-core figures taken minutes apart do not
compare. This runs the receive benchmark pinned with taskset in turns:

    one core a, two cores a+b, one core b, two cores a+b, one core a, ...

and pairs every two-core run with the one-core runs just before and after
it. A pair's ratio is the two-core median stack time over the faster of its
two neighbours (the honest reference: the stack's best one-core time at that
moment). It prints every pair, with the pipeline ratio of both runs (of
the one-core neighbours the higher), how
often the caller and the receiving thread began a round apart, and the load
average; then the median ratio and how many pairs met the limit, over all
pairs and over the steady ones. A pair is steady when its two neighbours, one
on each processor, agree within --steady (10 %): both processors ran at one
speed around it. A processor of a virtual machine can run at half speed for
seconds while its host's core is shared; a two-core run in such a moment is
held by the slow one.

    python3 bench/receive_cores.py --cpus 0,2 --runs 6

The benchmark's median aggregate of --benchmark_repetitions rounds is read
from its JSON output (counters stack_ms, x_pipeline, apart_before).
"""
import argparse
import json
import math
import os
import statistics
import subprocess
import sys

DEFAULT_BINARY = os.path.join('build', 'release', 'bin', 'transport_receive')


def median_counters(output):
    """The counters of the median aggregate in a benchmark's JSON report."""
    try:
        report = json.loads(output)
    except ValueError:
        raise ValueError('the benchmark printed no JSON report') from None
    benchmarks = report.get('benchmarks', []) if isinstance(report, dict) else []
    for bench in benchmarks:
        if isinstance(bench, dict) and bench.get('aggregate_name') == 'median':
            return bench
    raise ValueError('the report holds no median aggregate')


def run_once(binary, cpus, flt, repetitions):
    cmd = ['taskset', '-c', ','.join(str(c) for c in cpus), binary,
           '--benchmark_filter=' + flt,
           f'--benchmark_repetitions={repetitions}',
           '--benchmark_format=json', '--benchmark_report_aggregates_only=true']
    done = subprocess.run(cmd, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f'{" ".join(cmd)} failed ({done.returncode}): {done.stderr.strip()}')
    median = median_counters(done.stdout)
    return {'cpus': cpus, 'stack_ms': counter(median, 'stack_ms'),
            'x_pipeline': counter(median, 'x_pipeline'),
            'apart_before': counter(median, 'apart_before', 0.0),
            'load': os.getloadavg()[0]}


def counter(median, key, default=None):
    """A counter of the median aggregate: a finite number, positive for the
    times and ratios the pairs divide by."""
    value = median.get(key, default)
    if value is None:
        raise ValueError(f'the median aggregate has no counter {key}')
    try:
        number = float(value)
    except (TypeError, ValueError):
        raise ValueError(f'the counter {key} is no number: {value!r}') from None
    if not math.isfinite(number) or number < 0 or (default is None and number == 0):
        raise ValueError(f'the counter {key} is out of range: {value!r}')
    return number


def schedule(a, b, runs):
    """The turns: one core alternating between a and b, a two-core run
    between every two one-core runs; runs two-core runs in all."""
    turns = [[a]]
    for i in range(runs):
        turns.append([a, b])
        turns.append([b] if i % 2 == 0 else [a])
    return turns


def pairs(results):
    """Every two-core result with its one-core neighbours."""
    out = []
    for i in range(1, len(results) - 1, 2):
        two = results[i]
        before, after = results[i - 1], results[i + 1]
        reference = min(before['stack_ms'], after['stack_ms'])
        slower = max(before['stack_ms'], after['stack_ms'])
        out.append({'two': two, 'before': before, 'after': after,
                    'reference_ms': reference, 'ratio': two['stack_ms'] / reference,
                    'spread': slower / reference - 1.0})
    return out


def summary(found, limit):
    ratios = [p['ratio'] for p in found]
    if not ratios:
        return 'none'
    met = sum(1 for r in ratios if r <= limit)
    return (f'median ratio {statistics.median(ratios):.2f}, '
            f'{met} of {len(ratios)} at most {limit}')


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--binary', default=DEFAULT_BINARY)
    parser.add_argument('--cpus', default=None,
                        help='two processors a,b (default: the first two this process may use)')
    parser.add_argument('--runs', type=int, default=4, help='two-core runs (default 4)')
    parser.add_argument('--filter', default='KeptLinks')
    parser.add_argument('--repetitions', type=int, default=5)
    parser.add_argument('--limit', type=float, default=0.6,
                        help='the two-core time at most this share of the one-core time')
    parser.add_argument('--steady', type=float, default=0.10,
                        help='a pair is steady when its one-core neighbours differ by at most this')
    args = parser.parse_args(argv)

    if args.cpus:
        try:
            a, b = (int(c) for c in args.cpus.split(','))
        except ValueError:
            parser.error('--cpus takes two processor numbers, as 0,2')
    else:
        allowed = sorted(os.sched_getaffinity(0))
        if len(allowed) < 2:
            print('one processor only: nothing to compare', file=sys.stderr)
            return 2
        a, b = allowed[0], allowed[1]
    if a == b:
        parser.error('--cpus needs two different processors')
    if args.runs < 1 or args.repetitions < 1:
        parser.error('--runs and --repetitions must be at least 1')

    results = []
    try:
        for cpus in schedule(a, b, args.runs):
            results.append(run_once(args.binary, cpus, args.filter, args.repetitions))
    except (OSError, RuntimeError, ValueError) as error:
        print(f'receive_cores: {error}', file=sys.stderr)
        return 1

    print(f'{"pair":>4} {"one-core ms":>19} {"two-core ms":>11} {"ratio":>6} '
          f'{"x_pipe 1":>8} {"x_pipe 2":>8} {"apart":>5} {"load":>5} steady')
    found = pairs(results)
    for n, p in enumerate(found, 1):
        one = f'{p["before"]["stack_ms"]:.2f}/{p["after"]["stack_ms"]:.2f}'
        # The one-core goal is a bound: the worse of the two one-core runs.
        x_one = max(p['before']['x_pipeline'], p['after']['x_pipeline'])
        print(f'{n:>4} {one:>19} {p["two"]["stack_ms"]:>11.2f} {p["ratio"]:>6.2f} '
              f'{x_one:>8.2f} {p["two"]["x_pipeline"]:>8.2f} '
              f'{p["two"]["apart_before"]:>5.2f} {p["two"]["load"]:>5.2f} '
              f'{"yes" if p["spread"] <= args.steady else "no"}')
    steady = [p for p in found if p['spread'] <= args.steady]
    print(f'processors {a},{b}; {os.cpu_count()} on the machine; '
          f'all pairs: {summary(found, args.limit)}; '
          f'steady pairs: {summary(steady, args.limit)}')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
