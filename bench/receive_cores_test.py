#!/usr/bin/env python3
"""Checks bench/receive_cores.py against a made-up benchmark.

The made-up benchmark reads the processors taskset gave it and reports a
median stack time from a table keyed by that set, so the turns, the pairing
and the choice of the faster one-core neighbour show in the tool's output.
"""
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'receive_cores.py')

FAKE = r'''#!{python}
import json, os, sys
times = json.loads(os.environ['FAKE_TIMES'])
cpus = ','.join(str(c) for c in sorted(os.sched_getaffinity(0)))
with open(os.environ['FAKE_LOG'], 'a') as log:
    log.write(cpus + ' ' + ' '.join(sys.argv[1:]) + '\n')
if cpus not in times:
    sys.exit(3)
ms = times[cpus]
if ms is None:
    print('a report in some other format')
    sys.exit(0)
print(json.dumps({{'benchmarks': [
    {{'name': 'x_mean', 'aggregate_name': 'mean', 'stack_ms': 99.0, 'x_pipeline': 9.0}},
    {{'name': 'x_median', 'aggregate_name': 'median', 'stack_ms': ms,
      'x_pipeline': ms / 2 if isinstance(ms, float) else 1.0, 'apart_before': 1.0}}]}}))
'''


@unittest.skipUnless(shutil.which('taskset'), 'taskset is not installed')
class ReceiveCores(unittest.TestCase):
    def setUp(self):
        allowed = sorted(os.sched_getaffinity(0))
        if len(allowed) < 2:
            self.skipTest('one processor only')
        self.a, self.b = allowed[0], allowed[1]
        self.dir = tempfile.mkdtemp(prefix='receive_cores_')
        self.addCleanup(shutil.rmtree, self.dir)
        self.fake = os.path.join(self.dir, 'bench')
        with open(self.fake, 'w') as f:
            f.write(FAKE.format(python=sys.executable))
        os.chmod(self.fake, os.stat(self.fake).st_mode | stat.S_IXUSR)
        self.log = os.path.join(self.dir, 'log')

    def run_tool(self, times, *extra, check=True):
        env = dict(os.environ, FAKE_TIMES=json.dumps(times), FAKE_LOG=self.log)
        return subprocess.run([sys.executable, TOOL, '--binary', self.fake,
                               '--cpus', f'{self.a},{self.b}', *extra],
                              capture_output=True, text=True, env=env, check=check)

    def logged(self):
        with open(self.log) as f:
            return [line.split()[0] for line in f]

    def test_turns_alternate_and_pairs_take_the_faster_neighbour(self):
        a, b, ab = str(self.a), str(self.b), f'{self.a},{self.b}'
        # b is the faster processor: every pair is judged against 8 ms.
        out = self.run_tool({a: 10.0, b: 8.0, ab: 4.4}, '--runs', '3', '--filter', 'Foo',
                            '--repetitions', '7').stdout
        self.assertEqual(self.logged(), [a, ab, b, ab, a, ab, b])
        with open(self.log) as f:
            first = f.readline()
        for flag in ('--benchmark_filter=Foo', '--benchmark_repetitions=7',
                     '--benchmark_format=json'):
            self.assertIn(flag, first)
        rows = [line.split() for line in out.splitlines() if line.split()[0].isdigit()]
        self.assertEqual(len(rows), 3)
        for row in rows:
            self.assertEqual(row[3], '0.55')  # 4.4 / 8, never 4.4 / 10
            self.assertEqual(row[4], '5.00')  # the worse one-core x_pipeline, never the better
            self.assertEqual(row[5], '2.20')
        # 10 against 8 is no steady pair.
        self.assertIn('all pairs: median ratio 0.55, 3 of 3 at most 0.6; steady pairs: none', out)

    def test_a_pair_over_the_limit_is_not_counted(self):
        a, b, ab = str(self.a), str(self.b), f'{self.a},{self.b}'
        out = self.run_tool({a: 10.0, b: 10.5, ab: 7.0}, '--runs', '2').stdout
        self.assertIn('all pairs: median ratio 0.70, 0 of 2 at most 0.6; '
                      'steady pairs: median ratio 0.70, 0 of 2 at most 0.6', out)
        out = self.run_tool({a: 10.0, b: 10.5, ab: 7.0}, '--runs', '1', '--limit', '0.7',
                            '--steady', '0.04').stdout
        self.assertIn('all pairs: median ratio 0.70, 1 of 1 at most 0.7; steady pairs: none', out)

    def test_a_failing_benchmark_stops_the_tool(self):
        done = self.run_tool({str(self.a): 10.0}, '--runs', '1', check=False)
        self.assertEqual(done.returncode, 1)
        self.assertIn('failed (3)', done.stderr)
        self.assertNotIn('Traceback', done.stderr)
        # Counters that no pair can be judged by: a time of zero, not a number.
        for bad in (0.0, 'fast', float('nan')):
            done = self.run_tool({str(self.a): bad}, '--runs', '1', check=False)
            self.assertEqual(done.returncode, 1, bad)
            self.assertIn('the counter stack_ms', done.stderr)
            self.assertNotIn('Traceback', done.stderr)
        # A benchmark that prints something other than its JSON report.
        done = self.run_tool({str(self.a): None}, '--runs', '1', check=False)
        self.assertEqual(done.returncode, 1)
        self.assertIn('the benchmark printed no JSON report', done.stderr)
        self.assertNotIn('Traceback', done.stderr)


if __name__ == '__main__':
    unittest.main()
