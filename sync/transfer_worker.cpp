#include "sync/transfer_worker.h"

#include <chrono>
#include <stdexcept>
#include <utility>

namespace dorvex {

namespace {

// How long a side spins before it sleeps: longer than a small module's
// transfer and than the pass's own work between two modules, short enough
// to cost nothing beside a transfer that takes longer.
constexpr auto kSpin = std::chrono::microseconds(500);

// Spins until `ready` gives true or kSpin has passed.
template <typename Ready>
void SpinBriefly(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  while (!ready() && std::chrono::steady_clock::now() < until)
    std::this_thread::yield();
}

}  // namespace

TransferWorker::~TransferWorker() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !busy_; });
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable())
    thread_.join();
}

void TransferWorker::Start(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (busy_)
      throw std::logic_error("TransferWorker: a job is still running");
    job_ = std::move(job);
    error_ = nullptr;
    busy_ = true;
    ++jobs_;
    busy_hint_ = true;
    job_hint_ = true;
  }
  if (!thread_.joinable())
    thread_ = std::thread([this] { Loop(); });
  wake_.notify_all();
}

bool TransferWorker::Wait(int ms) {
  SpinBriefly([this] { return !busy_hint_.load(std::memory_order_acquire); });
  std::unique_lock<std::mutex> lock(mutex_);
  return wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !busy_; });
}

void TransferWorker::Finish() {
  std::exception_ptr error;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    error = std::exchange(error_, nullptr);
  }
  if (error)
    std::rethrow_exception(error);
}

void TransferWorker::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (!stop_ && !(busy_ && job_)) {
      lock.unlock();
      SpinBriefly([this] { return job_hint_.load(std::memory_order_acquire); });
      lock.lock();
    }
    wake_.wait(lock, [this] { return stop_ || (busy_ && job_); });
    if (stop_)
      return;
    std::function<void()> job = std::move(job_);
    job_ = nullptr;
    job_hint_ = false;
    lock.unlock();
    std::exception_ptr error;
    try {
      job();
    } catch (...) {
      error = std::current_exception();
    }
    // The job's captures go before the waiting thread hears it is done.
    job = nullptr;
    lock.lock();
    error_ = error;
    busy_ = false;
    busy_hint_ = false;
    wake_.notify_all();
  }
}

}  // namespace dorvex
