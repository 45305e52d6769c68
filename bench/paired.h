// Paired timing for the benchmarks that judge a subject against a reference
// in the same run. Subject and reference are timed in rounds: within a round
// both run the same number of times, one right after the other, and the one
// that goes first changes from round to round, so that both see the same
// load on a shared machine (a burst of other work lands on both sides, not
// on the one that happened to run while it lasted). A ratio is the median
// over the rounds of the round's subject time over its reference time: one
// disturbed round moves the median little, where it moves a ratio of sums.
//
// Three ways in: `paired` runs a whole benchmark whose bodies are cheap calls
// (every iteration is one round; a round repeats each body until it lasts a
// measurable while); `Pairs` records the rounds of a benchmark that runs and
// times its two sides itself (heavier set-ups, processor time, latencies),
// asks it which side goes first, and gives the medians; `against` runs a
// heavy subject beside several references, one run of each per round.
// Single-threaded: a Pairs belongs to the benchmark that fills it.
#pragma once

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kelda::bench {

// The median of the values (the mean of the middle two for an even count);
// 0 for none.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  const std::size_t middle = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle), values.end());
  const double upper = values[middle];
  if (values.size() % 2 == 1) return upper;
  const double lower = *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(middle));
  return (lower + upper) / 2;
}

// A call of a benchmark's set-up or body that was refused: the benchmark
// would go on doing less than it reports, so it stops here, naming the call.
inline void require(bool answered, const char* call) {
  if (answered) return;
  std::fprintf(stderr, "benchmark: %s was refused\n", call);
  std::abort();
}

// The fewest rounds a ratio's median rests on. A benchmark's own time limit
// can end its rounds after one or two (a heavy body on a loaded machine);
// the rounds still missing then run after it, counted in the ratio but not
// in the benchmark's own time. KELDA_BENCH_LEAST_ROUNDS sets another number
// (CI's one short run of each benchmark, which judges no figure, takes 2).
inline std::size_t least_rounds() {
  const char* text = ::getenv("KELDA_BENCH_LEAST_ROUNDS");
  if (text == nullptr || *text == '\0') return 9;
  char* end = nullptr;
  const unsigned long n = ::strtoul(text, &end, 10);
  return *end == '\0' && n >= 1 && n <= 1000 ? static_cast<std::size_t>(n) : 9;
}

// Seconds taken by `body` run `times` times.
template <typename Body>
double seconds_of(Body& body, std::int64_t times) {
  const auto start = std::chrono::steady_clock::now();
  for (std::int64_t i = 0; i < times; ++i) body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class Pairs {
 public:
  // Whether the reference runs first in the next round (every other round).
  bool reference_first() const { return subject_.size() % 2 == 1; }

  // Records a round the caller timed: the subject's and the reference's
  // measures (seconds, processor seconds, a latency...) of the same work.
  void add(double subject, double reference) {
    subject_.push_back(subject);
    reference_.push_back(reference);
  }

  // Runs and records one round: each body `times` times, in this round's
  // order. Answers the subject's seconds.
  template <typename Subject, typename Reference>
  double round(Subject& subject, Reference& reference, std::int64_t times = 1) {
    double s = 0;
    double r = 0;
    if (reference_first()) {
      r = seconds_of(reference, times);
      s = seconds_of(subject, times);
    } else {
      s = seconds_of(subject, times);
      r = seconds_of(reference, times);
    }
    add(s, r);
    return s;
  }

  std::size_t rounds() const { return subject_.size(); }
  // The median over the rounds of subject over reference (0 without rounds
  // or with a reference that took no time).
  double ratio() const { return median_of(subject_, reference_); }
  // The median of reference over subject: "how many times faster".
  double inverse_ratio() const { return median_of(reference_, subject_); }
  // The lowest and the highest round's ratio of subject over reference
  // (0 without rounds).
  double lowest_ratio() const { return extreme_of(subject_, reference_, false); }
  double highest_ratio() const { return extreme_of(subject_, reference_, true); }
  double subject_median() const { return median(subject_); }
  double reference_median() const { return median(reference_); }
  const std::vector<double>& subject_times() const { return subject_; }
  const std::vector<double>& reference_times() const { return reference_; }

 private:
  static double median_of(const std::vector<double>& over, const std::vector<double>& under) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < over.size(); ++i) {
      if (under[i] <= 0) return 0;
      ratios.push_back(over[i] / under[i]);
    }
    return median(ratios);
  }

  static double extreme_of(const std::vector<double>& over, const std::vector<double>& under, bool highest) {
    double out = 0;
    for (std::size_t i = 0; i < over.size(); ++i) {
      if (under[i] <= 0) return 0;
      const double r = over[i] / under[i];
      if (i == 0 || (highest ? r > out : r < out)) out = r;
    }
    return out;
  }

  std::vector<double> subject_;
  std::vector<double> reference_;
};

// The spread of a ratio over its rounds: counters `name`_min and `name`_max.
inline void add_spread(benchmark::State& state, const std::string& name, const Pairs& pairs) {
  state.counters[name + "_min"] = pairs.lowest_ratio();
  state.counters[name + "_max"] = pairs.highest_ratio();
}

// How many runs of `body` last at least `least` seconds (doubling from one;
// the runs made to find out warm both caches and the body up).
template <typename Body>
std::int64_t runs_lasting(Body& body, double least) {
  std::int64_t times = 1;
  while (times < (std::int64_t{1} << 30) && seconds_of(body, times) < least) times *= 2;
  return times;
}

// A whole paired benchmark of cheap bodies: every iteration is one round of
// as many runs of each body as make the subject last about 200 microseconds.
// The iteration's time is the subject's (register with UseManualTime());
// items processed count the subject's runs. Reports the median ratio as the
// counter `counter`, subject over reference, or reference over subject
// (`inverse`: "how many times faster"), and answers the rounds with the
// runs per round (for a benchmark's own counters and bytes processed).
struct Paired {
  Pairs pairs;
  std::int64_t runs = 1;
};
template <typename Subject, typename Reference>
Paired paired(benchmark::State& state, const std::string& counter, Subject subject, Reference reference,
             bool inverse = false) {
  const std::int64_t times = runs_lasting(subject, 200e-6);
  (void)seconds_of(reference, times);
  Pairs pairs;
  for (auto _ : state) state.SetIterationTime(pairs.round(subject, reference, times));
  while (pairs.rounds() < least_rounds()) pairs.round(subject, reference, times);
  state.SetItemsProcessed(state.iterations() * times);
  state.counters["runs_per_round"] = static_cast<double>(times);
  state.counters["rounds"] = static_cast<double>(pairs.rounds());
  state.counters[counter] = inverse ? pairs.inverse_ratio() : pairs.ratio();
  return {pairs, times};
}

// Wall and processor seconds of one run of a body on this thread (the
// processor time leaves out the time the thread waited for a core).
struct Sample {
  double wall = 0;
  double cpu = 0;
};

inline double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

template <typename Body>
Sample sample(Body& body) {
  const double cpu = thread_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  body();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {wall, thread_cpu_seconds() - cpu};
}

// The subject against each reference, on wall and on processor time.
struct Against {
  std::vector<Pairs> wall;
  std::vector<Pairs> cpu;
};

// A heavy subject beside its references: every iteration is one round that
// runs the subject and each reference once, the subject first and the
// references after it in even rounds, the references first (in reverse) and
// the subject last in odd ones. The iteration's time is the subject's wall
// time (register with UseManualTime()). At least least_rounds() rounds;
// the counter "rounds" says how many.
inline Against against(benchmark::State& state, const std::function<void()>& subject,
                       const std::vector<std::function<void()>>& references) {
  Against out{std::vector<Pairs>(references.size()), std::vector<Pairs>(references.size())};
  std::vector<Sample> taken(references.size());
  bool subject_first = true;
  const auto round = [&] {
    Sample s;
    if (subject_first) s = sample(subject);
    for (std::size_t k = 0; k < references.size(); ++k) {
      const std::size_t r = subject_first ? k : references.size() - 1 - k;
      taken[r] = sample(references[r]);
    }
    if (!subject_first) s = sample(subject);
    for (std::size_t r = 0; r < references.size(); ++r) {
      out.wall[r].add(s.wall, taken[r].wall);
      out.cpu[r].add(s.cpu, taken[r].cpu);
    }
    subject_first = !subject_first;
    return s.wall;
  };
  for (auto _ : state) state.SetIterationTime(round());
  std::size_t rounds = static_cast<std::size_t>(state.iterations());
  for (; rounds < least_rounds(); ++rounds) round();
  state.counters["rounds"] = static_cast<double>(rounds);
  return out;
}

}  // namespace kelda::bench
