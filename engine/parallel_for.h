// Runs numbered tasks on a few threads: the caller's own and at most one more per core.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

// Calls task(i) once for every i in [0, count), spread over up to one thread per core (the calling
// thread included), and returns when all are done. Tasks are handed out in order, one at a time.
template <typename Task>
void ParallelFor(std::size_t count, const Task& task) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threads = std::min(cores, count);
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) task(i);
  };
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& h : helpers) h.join();
}
