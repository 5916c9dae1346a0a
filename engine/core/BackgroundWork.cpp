#include "engine/core/BackgroundWork.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Application.h"
#include "engine/log/Log.h"

namespace engine {
namespace {

struct Job {
    std::function<void()> work;
    std::function<void()> deliver;
    std::int64_t due = 0;
    bool finished = false;  // guarded by the pool's mutex
};

// A few worker threads taking jobs in start order. Created on first use and never
// destroyed, so a job finishing during static destruction finds it.
class Pool {
  public:
    static Pool& Instance() {
        static Pool* pool = new Pool();
        return *pool;
    }

    void Submit(std::shared_ptr<Job> job) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(job));
            if (threads_.size() < kThreads && threads_.size() < queue_.size() + busy_) {
                threads_.emplace_back([this] { Serve(); });
            }
        }
        wake_.notify_one();
    }

    bool Finished(const Job& job) {
        std::lock_guard lock(mutex_);
        return job.finished;
    }

    void WaitFor(const Job& job) {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [&] { return job.finished; });
    }

    // Takes queued jobs back (they never run) and waits for the running ones.
    void Drain() {
        std::unique_lock lock(mutex_);
        queue_.clear();
        done_.wait(lock, [&] { return busy_ == 0; });
    }

  private:
    static constexpr std::size_t kThreads = 4;

    void Serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            std::shared_ptr<Job> job = std::move(queue_.front());
            queue_.pop_front();
            ++busy_;
            lock.unlock();
            try {
                job->work();
            } catch (const std::exception& e) {
                log::Error(std::string("Exception in background work: ") + e.what());
            } catch (...) {
                log::Error("Exception in background work");
            }
            lock.lock();
            job->finished = true;
            // The main thread still holds the job, so its functions and what they
            // captured are destroyed there, never here.
            job.reset();
            --busy_;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::vector<std::jthread> threads_;
    std::size_t busy_ = 0;
};

// Main-thread state: jobs started and not yet delivered, in start order, and the frame
// the last start became due in with how many became due there.
struct Schedule {
    std::vector<std::shared_ptr<Job>> pending;
    std::int64_t lastDue = -1;
    std::size_t dueInLast = 0;
};

Schedule& Jobs() {
    static Schedule schedule;
    return schedule;
}

}  // namespace

void BackgroundWork::Start(std::function<void()> work, std::function<void()> deliver) {
    Application& app = Application::Instance();
    // Between frames the frame counter already names the next frame.
    const std::int64_t earliest = app.frameCount() + (app.inFrame() ? 1 : 0);
    Schedule& s = Jobs();
    if (earliest > s.lastDue) {
        s.lastDue = earliest;
        s.dueInLast = 0;
    } else if (s.dueInLast == kDeliveriesPerFrame) {
        ++s.lastDue;
        s.dueInLast = 0;
    }
    ++s.dueInLast;
    auto job = std::make_shared<Job>(Job{std::move(work), std::move(deliver), s.lastDue, false});
    s.pending.push_back(job);
    Pool::Instance().Submit(std::move(job));
}

void BackgroundWork::DeliverDue(std::int64_t frame, bool wait) {
    Schedule& s = Jobs();
    if (s.pending.empty()) {
        return;
    }
    Pool& pool = Pool::Instance();
    // Taken out first: a delivery may start more work, which joins the list for later.
    std::vector<std::shared_ptr<Job>> ready;
    std::vector<std::shared_ptr<Job>> later;
    for (std::shared_ptr<Job>& job : s.pending) {
        bool take = false;
        if (wait) {
            take = job->due <= frame;
            if (take) {
                pool.WaitFor(*job);
            }
        } else {
            take = ready.size() < kDeliveriesPerFrame && pool.Finished(*job);
        }
        (take ? ready : later).push_back(std::move(job));
    }
    s.pending = std::move(later);
    for (const std::shared_ptr<Job>& job : ready) {
        job->deliver();
    }
}

std::size_t BackgroundWork::PendingCount() {
    return Jobs().pending.size();
}

void BackgroundWork::DropAll() {
    Pool::Instance().Drain();
    Jobs() = Schedule{};
}

}  // namespace engine
