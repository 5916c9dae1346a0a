#include "engine/web/LocalReader.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "engine/log/Log.h"
#include "engine/web/WebRequest.h"

namespace engine::detail {
namespace {

// A few threads taking files in submission order. Created on first use and never
// destroyed; the threads are stopped and joined when the process exits.
class Readers {
  public:
    static Readers& Instance() {
        static Readers* readers = new Readers();
        return *readers;
    }

    // A reader that is awake takes the next file without sleeping in between, so a burst
    // of requests wakes (or starts) another reader only when the queue outgrows the ones
    // awake: each wake-up costs the main thread a system call and the reader a switch.
    void Submit(std::shared_ptr<LocalFile> file) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(file));
            // Readers woken and not yet up count as awake, so the next submit does not wake
            // another for the same files.
            const std::size_t awake = threads_.size() - sleeping_ + signalled_;
            if (awake == 0 || queue_.size() > awake * kQueuedPerReader) {
                if (sleeping_ > signalled_) {
                    wake = true;
                    ++signalled_;
                } else if (threads_.size() < threadLimit_) {
                    if (threads_.empty()) {
                        std::atexit([] { Readers::Instance().Stop(); });
                    }
                    threads_.emplace_back([this] {
                        pthread_setname_np(pthread_self(), "web-reader");
                        Serve();
                    });
                }
            }
        }
        if (wake) {
            wake_.notify_one();
        }
    }

    void WaitPast(const LocalFile& file, std::uint64_t bytes) {
        // Sequentially consistent with the reader's stores and its look at `waiting_`:
        // either it sees this thread waiting, or this thread sees what it stored.
        auto past = [&] { return file.done.load() || file.read.load() > bytes; };
        if (past()) {
            return;
        }
        std::unique_lock lock(mutex_);
        ++waiting_;
        progressed_.wait(lock, past);
        --waiting_;
    }

  private:
    // Reading a small file is mostly system calls; a burst of them (a game opening its
    // bundles) keeps several threads busy, up to one per core.
    static constexpr unsigned kMaxThreads = 8;
    static constexpr std::size_t kQueuedPerReader = 8;
    const std::size_t threadLimit_ =
        std::clamp(std::thread::hardware_concurrency(), 2u, kMaxThreads);
    static constexpr std::size_t kChunk = 1 << 20;

    void Stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

    void Serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (queue_.empty() && !stopping_) {
                ++sleeping_;
                // Every wake-up takes back one signal, also one that finds the queue
                // emptied by another reader (it sleeps again): a signal left counted would
                // stand for a reader that is not coming.
                do {
                    wake_.wait(lock);
                    signalled_ -= signalled_ > 0 ? 1 : 0;
                } while (queue_.empty() && !stopping_);
                --sleeping_;
            }
            if (stopping_) {
                return;
            }
            std::shared_ptr<LocalFile> file = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            if (!file->cancelled.load(std::memory_order_relaxed)) {
                Read(*file);
            }
            // Released here while no lock is held: a handler's results may be large.
            file.reset();
            lock.lock();
        }
    }

    // Tells a waiting main thread that a file moved on.
    void Published() {
        if (waiting_.load() > 0) {
            std::lock_guard lock(mutex_);
            progressed_.notify_all();
        }
    }

    void Fail(LocalFile& file, std::string why) {
        file.error = "cannot read " + file.path + ": " + std::move(why);
        file.data.clear();
    }

    void Read(LocalFile& file) {
        const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
        Body(file, fd, errno);
        if (fd >= 0) {
            ::close(fd);
        }
        if (stopping_) {
            Fail(file, "the process is ending");
        }
        if (file.error.empty() && file.handler != nullptr) {
            HandBody(*file.handler, file.data, file.path);
        }
        file.done.store(true);
        Published();
    }

    // Reads straight into the body, allocated once at the size the file had when it was
    // opened; one short read past that size confirms the end (a file that grew meanwhile
    // is read on, up to the limit).
    void Body(LocalFile& file, int fd, int openError) {
        if (fd < 0) {
            return Fail(file, std::strerror(openError));
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            return Fail(file, "not a regular file");
        }
        const auto size = static_cast<std::uint64_t>(info.st_size);
        if (size > file.limit) {
            return Fail(file, "the file is " + LimitText(file.limit));
        }
        file.data.reserve(size);
        file.size.store(size);
        while (file.data.size() < size) {
            if (file.cancelled.load(std::memory_order_relaxed) || stopping_) {
                return Fail(file, "released");
            }
            const std::size_t offset = file.data.size();
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, size - offset));
            file.data.resize(offset + want);
            const ssize_t got = ::read(fd, file.data.data() + offset, want);
            if (got < 0) {
                return Fail(file, std::strerror(errno));
            }
            file.data.resize(offset + static_cast<std::size_t>(got));
            file.read.store(file.data.size());
            Published();
            if (got == 0) {
                return;  // the file shrank meanwhile: what was read is all there is
            }
        }
        char probe[4096];
        for (;;) {
            const ssize_t more = ::read(fd, probe, sizeof probe);
            if (more < 0) {
                return Fail(file, std::strerror(errno));
            }
            if (more == 0) {
                return;
            }
            if (static_cast<std::uint64_t>(more) > file.limit - file.data.size()) {
                return Fail(file, "the file is " + LimitText(file.limit));
            }
            file.data.append(probe, static_cast<std::size_t>(more));
            file.read.store(file.data.size());
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable progressed_;
    std::atomic<int> waiting_{0};
    std::deque<std::shared_ptr<LocalFile>> queue_;
    std::vector<std::thread> threads_;
    std::size_t sleeping_ = 0;   // readers waiting for a file
    std::size_t signalled_ = 0;  // of those, woken and not yet up
    std::atomic<bool> stopping_{false};
};

}  // namespace

std::string LimitText(std::uint64_t limit) {
    return "larger than the limit of " + std::to_string(limit) + " bytes";
}

void HandBody(WebBodyHandler& handler, std::string_view body, const std::string& source) {
    try {
        handler.OnBody(std::span<const std::uint8_t>(
            reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    } catch (const std::exception& e) {
        log::Error("A web request's body handler failed on " + source + ": " + e.what());
    }
}

void LocalReader::Submit(std::shared_ptr<LocalFile> file) {
    Readers::Instance().Submit(std::move(file));
}

void LocalReader::WaitPast(const LocalFile& file, std::uint64_t bytes) {
    Readers::Instance().WaitPast(file, bytes);
}

}  // namespace engine::detail
