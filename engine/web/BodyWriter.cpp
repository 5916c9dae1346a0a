#include "engine/web/BodyWriter.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace engine::detail {

// The worker thread and its queue. Created on first use and never destroyed, so a
// download released during static destruction still finds it.
//
// The worker writes in the background as far as it gets CPU. Nobody waits for it to be
// scheduled: when the main thread must settle a download it carries out that file's
// queued operations itself, and when too many bytes are queued the web thread writes the
// oldest ones. One file's operations run one at a time and in the order they were
// queued, whichever thread runs them.
class BodyWriter {
  public:
    enum class Kind { Open, Write, Close };

    static BodyWriter& Instance() {
        static BodyWriter* writer = new BodyWriter();
        return *writer;
    }

    void Queue(BodyFile& file, Kind kind, std::uint64_t from) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back({&file, kind, from, {}});
            ++file.pending_;
        }
        work_.notify_one();
    }

    void QueueBytes(BodyFile& file, const char* data, std::size_t size) {
        std::unique_lock lock(mutex_);
        while (queuedBytes_ >= kMaxQueuedBytes) {
            if (!RunOne(lock, nullptr)) {
                done_.wait(lock);  // everything queued belongs to files being written
            }
        }
        queuedBytes_ += size;
        // Small pieces in a row for one file go out as one write.
        if (!queue_.empty() && queue_.back().file == &file && queue_.back().kind == Kind::Write &&
            queue_.back().bytes.size() + size <= kWriteSize) {
            queue_.back().bytes.append(data, size);
            return;  // the worker is woken for that operation already
        }
        std::string bytes = TakeBuffer();
        bytes.append(data, size);
        queue_.push_back({&file, Kind::Write, 0, std::move(bytes)});
        ++file.pending_;
        lock.unlock();
        work_.notify_one();
    }

    // Returns once every operation queued for `file` is done, running them here unless
    // the worker already runs one.
    void Wait(BodyFile& file) {
        std::unique_lock lock(mutex_);
        while (file.pending_ > 0) {
            if (file.running_ || !RunOne(lock, &file)) {
                done_.wait(lock);
            }
        }
    }

  private:
    struct Operation {
        BodyFile* file;
        Kind kind;
        std::uint64_t from;
        std::string bytes;
    };

    // Bytes are handed over in buffers of this size at most, and at most this many bytes
    // wait before the thread handing them over writes them itself.
    static constexpr std::size_t kWriteSize = 256 << 10;
    static constexpr std::size_t kMaxQueuedBytes = 16 << 20;
    static constexpr std::size_t kSpareBuffers = 16;

    BodyWriter() {
        std::thread([this] {
            pthread_setname_np(pthread_self(), "web-writer");
            Serve();
        }).detach();
    }

    // A buffer from the spares (lock held): reused buffers keep their capacity, so the
    // hand-over does not allocate once it runs.
    std::string TakeBuffer() {
        if (spares_.empty()) {
            std::string bytes;
            bytes.reserve(kWriteSize);
            return bytes;
        }
        std::string bytes = std::move(spares_.back());
        spares_.pop_back();
        return bytes;
    }

    // Runs the first queued operation of `only` (any file when null) whose file has no
    // operation running. The lock is held on entry and on return, released meanwhile.
    // False when there was none.
    bool RunOne(std::unique_lock<std::mutex>& lock, BodyFile* only) {
        auto it = std::find_if(queue_.begin(), queue_.end(), [&](const Operation& op) {
            return only != nullptr ? op.file == only : !op.file->running_;
        });
        if (it == queue_.end()) {
            return false;
        }
        Operation op = std::move(*it);
        queue_.erase(it);
        BodyFile& file = *op.file;
        file.running_ = true;
        lock.unlock();
        switch (op.kind) {
            case Kind::Open:
                file.DoOpen(op.from);
                break;
            case Kind::Write:
                file.DoWrite(op.bytes);
                break;
            case Kind::Close:
                file.DoClose();
                break;
        }
        lock.lock();
        queuedBytes_ -= op.bytes.size();
        if (op.bytes.capacity() >= kWriteSize && spares_.size() < kSpareBuffers) {
            op.bytes.clear();
            spares_.push_back(std::move(op.bytes));
        }
        file.running_ = false;
        // The file may be destroyed as soon as its last operation counts as done.
        --file.pending_;
        done_.notify_all();
        if (!queue_.empty()) {
            work_.notify_one();  // what a file that was busy kept back may go on now
        }
        return true;
    }

    void Serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!RunOne(lock, nullptr)) {
                work_.wait(lock);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<Operation> queue_;
    std::vector<std::string> spares_;
    std::size_t queuedBytes_ = 0;
};

BodyFile::BodyFile(std::string path, Observer observer)
    : path_(std::move(path)), observer_(std::move(observer)) {}

BodyFile::~BodyFile() {
    Wait();
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void BodyFile::Open(std::uint64_t from) {
    BodyWriter::Instance().Queue(*this, BodyWriter::Kind::Open, from);
}

void BodyFile::Write(const char* data, std::size_t size) {
    if (size > 0) {
        BodyWriter::Instance().QueueBytes(*this, data, size);
    }
}

void BodyFile::Close() {
    BodyWriter::Instance().Queue(*this, BodyWriter::Kind::Close, 0);
}

void BodyFile::Wait() {
    BodyWriter::Instance().Wait(*this);
}

void BodyFile::Fail(const std::string& what) {
    if (failure_.empty()) {
        failure_ = "cannot write " + path_ + ": " + what;
    }
    failed_.store(true, std::memory_order_release);
}

void BodyFile::DoOpen(std::uint64_t from) {
    DoClose();
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    struct stat info {};
    // Cut only what is too much: truncating a file (even to the size it has) makes the
    // file system flush it when it is closed, which costs every small download.
    if (fd_ < 0 || ::fstat(fd_, &info) != 0 ||
        (static_cast<std::uint64_t>(info.st_size) != from &&
         ::ftruncate(fd_, static_cast<off_t>(from)) != 0) ||
        ::lseek(fd_, static_cast<off_t>(from), SEEK_SET) < 0) {
        Fail(std::strerror(errno));
        DoClose();
        return;
    }
    position_ = from;
}

void BodyFile::DoWrite(const std::string& bytes) {
    if (failed() || fd_ < 0) {
        if (!failed()) {
            Fail("the file is not open");
        }
        return;
    }
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t wrote = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            Fail(std::strerror(errno));
            return;
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (observer_) {
        try {
            observer_(position_,
                      {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        } catch (const std::exception& e) {
            Fail(std::string("the observer failed: ") + e.what());
        }
    }
    position_ += bytes.size();
}

void BodyFile::DoClose() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

}  // namespace engine::detail
