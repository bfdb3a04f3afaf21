#include "krel/system/win32/file_stream_win32_impl.h"

#include "krel/file_utils.h"
#include "krel/krel_assert.h"
#include "krel/log_stream.h"
#include "krel/threading/semaphore.h"
#include "krel/win32/error_string.h"
#include "krel/win32/file_utils_win32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace krel::system
{

namespace
{

// Where a seek lands: from the start (0), from the current position (1) or
// from the end (2); any other direction stays put.
uint64_t seek_target(uint64_t position, uint64_t size, int64_t offset, int32_t direction)
{
    switch (direction)
    {
    case 0:
        return uint64_t(offset);
    case 1:
        return position + uint64_t(offset);
    case 2:
        return size + uint64_t(offset);
    default:
        return position;
    }
}

} // namespace

const int32_t CLUSTER_SIZE = 4096;

namespace
{

constexpr uint64_t direct_alignment = 4096;
// The largest count one system call moves.
constexpr uint64_t max_call_size = 1ull << 30;

struct io_result
{
    uint64_t bytes = 0;
    int error = 0; // errno; 0 when the request succeeded
};

bool is_aligned(const void* address, uint64_t offset)
{
    return reinterpret_cast<uintptr_t>(address) % direct_alignment == 0 && offset % direct_alignment == 0;
}

// Reads up to `count` bytes at `offset`; stops early only at the end of the
// file or on an error. Aligned parts go through the direct handle when there
// is one; the tail and anything the direct handle refuses go through the
// cache.
io_result read_at(int handle, int direct_handle, void* buffer, uint64_t count, uint64_t offset)
{
    io_result result;
    auto* bytes = static_cast<uint8_t*>(buffer);
    if (direct_handle >= 0 && is_aligned(buffer, offset))
    {
        const uint64_t aligned = count & ~(direct_alignment - 1);
        while (result.bytes < aligned)
        {
            const ssize_t n = pread(direct_handle, bytes + result.bytes, std::min(aligned - result.bytes, max_call_size),
                                    off_t(offset + result.bytes));
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                if (errno == EINVAL)
                    break; // refused: the cache serves the rest
                result.error = errno;
                return result;
            }
            if (n == 0)
                return result;
            result.bytes += uint64_t(n);
            if (uint64_t(n) % direct_alignment != 0)
                return result; // the end of the file
        }
    }
    while (result.bytes < count)
    {
        const ssize_t n =
            pread(handle, bytes + result.bytes, std::min(count - result.bytes, max_call_size), off_t(offset + result.bytes));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            result.error = errno;
            return result;
        }
        if (n == 0)
            break;
        result.bytes += uint64_t(n);
    }
    return result;
}

io_result write_at(int handle, int direct_handle, const void* data, uint64_t count, uint64_t offset)
{
    io_result result;
    const auto* bytes = static_cast<const uint8_t*>(data);
    const bool direct = direct_handle >= 0 && is_aligned(data, offset) && count % direct_alignment == 0;
    int target = direct ? direct_handle : handle;
    while (result.bytes < count)
    {
        const ssize_t n =
            pwrite(target, bytes + result.bytes, std::min(count - result.bytes, max_call_size), off_t(offset + result.bytes));
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            if (errno == EINVAL && target == direct_handle)
            {
                target = handle;
                continue;
            }
            result.error = errno;
            return result;
        }
        if (n == 0)
        {
            result.error = ENOSPC;
            return result;
        }
        result.bytes += uint64_t(n);
    }
    return result;
}

// Opens the direct companion of a handle; -1 where the file system refuses
// direct I/O (tmpfs, some network file systems).
int open_direct(const std::string& path, int flags)
{
    return ::open(path.c_str(), flags | O_DIRECT | O_CLOEXEC);
}

std::string error_text(int error_number) { return win32::get_error_string(win32::error_from_errno(error_number)); }

} // namespace

// One overlapped request at a time, carried by a worker thread of the stream.
class ifile_stream::overlapped_request
{
public:
    overlapped_request() : thread_([this] { run(); }) {}
    ~overlapped_request()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void start(std::function<io_result()> job)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = std::move(job);
        busy_ = true;
        wake_.notify_all();
    }

    io_result wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return !busy_; });
        return result_;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;)
        {
            wake_.wait(lock, [this] { return stop_ || job_ != nullptr; });
            if (job_ == nullptr)
                return;
            auto job = std::move(job_);
            job_ = nullptr;
            lock.unlock();
            const io_result result = job();
            lock.lock();
            result_ = result;
            busy_ = false;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::function<io_result()> job_;
    io_result result_;
    bool busy_ = false;
    bool stop_ = false;
    std::thread thread_;
};

struct ifile_stream::async_reader
{
    std::thread thread;
    bool started = false;
    threading::semaphore start_semaphore{0, 1};
    threading::semaphore done_semaphore{0, 1};
    std::atomic<bool> stop{false};
    std::atomic<bool> pending{false};
    uint64_t offset = 0;
    uint64_t read_size = 0;
    uint8_t* buffer = nullptr;
};

ifile_stream::ifile_stream() = default;

ifile_stream::~ifile_stream() { close(); }

bool ifile_stream::open(const std::string& path, int32_t mode, uint32_t attributes)
{
    close();
    const std::string native = file_utils::to_native_path(path);
    int handle = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st
    {
    };
    if (handle >= 0 && (fstat(handle, &st) != 0 || S_ISDIR(st.st_mode)))
    {
        const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(handle);
        handle = -1;
        errno = error;
    }
    if (handle < 0)
    {
        log_stream::warning() << "ifile_stream::open : cannot open " << path << " : " << win32::get_last_error_string();
        handle_ = -1;
        is_open_ = false;
        state_ = stream_fail;
        return false;
    }
    handle_ = handle;
    direct_handle_ = (attributes & file_flag_no_buffering) != 0 ? open_direct(native, O_RDONLY) : -1;
    file_size_ = uint64_t(st.st_size);
    async_ = (attributes & file_flag_overlapped) != 0;
    async_threaded_ = async_ && (mode & open_mode_threaded) != 0;
    is_open_ = true;
    state_ = stream_good;
    position_ = 0;
    return true;
}

void ifile_stream::stop_readers()
{
    for (auto it = async_readers_.rbegin(); it != async_readers_.rend(); ++it)
    {
        async_reader& reader = **it;
        reader.stop = true;
        if (reader.started)
        {
            reader.start_semaphore.post();
            reader.thread.join();
        }
    }
    async_readers_.clear();
}

void ifile_stream::close()
{
    if (async_)
    {
        wait_async();
        stop_readers();
    }
    overlapped_.reset();
    if (handle_ >= 0)
    {
        file_utils::close_handle_async(handle_);
        handle_ = -1;
    }
    if (direct_handle_ >= 0)
    {
        file_utils::close_handle_async(direct_handle_);
        direct_handle_ = -1;
    }
    last_read_ = 0;
    position_ = 0;
    file_size_ = 0;
    is_open_ = false;
}

void ifile_stream::seekg(int64_t offset, int32_t direction)
{
    if (async_)
        wait_async();
    if (state_ != stream_good)
        return;
    position_ = seek_target(position_, file_size_, offset, direction);
}

void ifile_stream::seekg(uint64_t position)
{
    if (async_)
        wait_async();
    position_ = position;
}

void ifile_stream::read(void* buffer, uint64_t count)
{
    if (position_ >= file_size_)
        state_ = stream_eof;
    if (!is_open_ || state_ == stream_eof)
        return;
    if (position_ + count > file_size_)
    {
        count = file_size_ - position_;
        state_ = stream_eof;
    }
    if (async_)
    {
        read_async(buffer, count);
        wait_async();
        return;
    }
    const io_result result = read_at(handle_, direct_handle_, buffer, count, position_);
    last_read_ = result.bytes;
    position_ += result.bytes;
    if (result.error != 0)
        log_stream::warning() << "read_file error : " << error_text(result.error);
    else if (result.bytes == 0)
        state_ = stream_eof;
}

void ifile_stream::read_async(void* buffer, uint64_t count)
{
    if (!is_open_)
        return;
    if (!async_threaded_)
    {
        if (async_in_progress_)
            wait_async();
        if (!overlapped_)
            overlapped_ = std::make_unique<overlapped_request>();
        const uint64_t offset = position_;
        const int handle = handle_;
        const int direct_handle = direct_handle_;
        overlapped_->start([=] { return read_at(handle, direct_handle, buffer, count, offset); });
        async_in_progress_ = true;
        return;
    }

    // A second threaded read while one is in flight is a caller error; the
    // first is completed before its readers take the new request.
    if (!report_assertion(!async_in_progress_, "!async_in_progress_", __FILE__, __LINE__))
        wait_async();

    const size_t chunks = count <= threaded_read_chunk ? 1 : size_t(count / threaded_read_chunk + 1);
    if (async_readers_.size() != chunks)
    {
        stop_readers();
        for (size_t i = 0; i < chunks; ++i)
            async_readers_.push_back(std::make_unique<async_reader>());
    }
    last_read_ = 0;
    async_in_progress_ = true;
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (size_t i = 0; i < chunks; ++i)
    {
        async_reader& reader = *async_readers_[i];
        if (!reader.started)
        {
            reader.thread = std::thread([this, i] { read_thread(i); });
            reader.started = true;
            ++reader_threads_started_;
        }
        const uint64_t chunk_start = uint64_t(i) * threaded_read_chunk;
        reader.offset = position_ + chunk_start;
        reader.read_size = std::min(threaded_read_chunk, count - chunk_start);
        reader.buffer = bytes + chunk_start;
        reader.start_semaphore.post();
    }
}

void ifile_stream::read_thread(size_t index)
{
    async_reader& reader = *async_readers_[index];
    while (!reader.stop)
    {
        reader.start_semaphore.wait();
        if (reader.stop)
            return;
        if (reader.read_size != 0 && reader.buffer != nullptr)
        {
            if ((reader.read_size >> 32) != 0)
            {
                static std::atomic<int64_t> last_report_ms{0};
                if (detail::throttle_due(last_report_ms, 10'000))
                    report_assertion(false, "( async_readers_[ thread_idx ]->read_size >> 32 ) == 0", __FILE__,
                                     __LINE__, "Invalid read size; must be less than 4GiB.");
            }
            reader.pending = true;
            const io_result result = read_at(handle_, direct_handle_, reader.buffer, reader.read_size, reader.offset);
            last_read_ += result.bytes;
            if (result.error != 0)
                log_stream::warning() << "ifile_stream::read_thread - ReadFile error : " << error_text(result.error);
            else if (result.bytes == 0)
            {
                // A request that starts at or past the end of the file.
                state_ = stream_eof;
                log_stream::warning() << "ifile_stream::read_thread GetOverlapped error : "
                                      << win32::get_error_string(win32::error_handle_eof);
            }
            reader.read_size = 0;
        }
        reader.done_semaphore.post();
    }
}

void ifile_stream::wait_async()
{
    if (!async_in_progress_)
        return;
    if (async_threaded_)
    {
        for (auto& reader : async_readers_)
        {
            if (!reader->started)
                continue;
            reader->done_semaphore.wait();
            reader->pending = false;
        }
        async_in_progress_ = false;
        return;
    }
    const io_result result = overlapped_->wait();
    last_read_ = result.bytes;
    position_ += result.bytes;
    async_in_progress_ = false;
    if (result.error != 0)
        log_stream::warning() << "read_file error : " << error_text(result.error);
    else if (result.bytes == 0)
        state_ = stream_eof;
}

// --- output ------------------------------------------------------------------

void ofile_stream::aligned_free::operator()(uint8_t* p) const { std::free(p); }

namespace
{

uint8_t* aligned_alloc_bytes(uint64_t size)
{
    void* p = nullptr;
    const uint64_t rounded = (std::max<uint64_t>(size, 1) + direct_alignment - 1) & ~(direct_alignment - 1);
    if (posix_memalign(&p, direct_alignment, rounded) != 0)
        return nullptr;
    return static_cast<uint8_t*>(p);
}

} // namespace

ofile_stream::ofile_stream() = default;

ofile_stream::~ofile_stream()
{
    if (is_open_)
        close();
}

bool ofile_stream::open(const std::string& path, int32_t mode, uint32_t attributes)
{
    close();
    const std::string native = file_utils::to_native_path(path);
    const bool keep = (mode & open_mode_keep_existing) != 0;
    const int handle = ::open(native.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (keep ? 0 : O_TRUNC), 0666);
    struct stat st
    {
    };
    if (handle < 0 || fstat(handle, &st) != 0)
    {
        log_stream::warning() << "ofile_stream::open : cannot open " << path << " : " << win32::get_last_error_string();
        if (handle >= 0)
            ::close(handle);
        handle_ = -1;
        is_open_ = false;
        state_ = stream_fail;
        return false;
    }
    handle_ = handle;
    direct_handle_ = (attributes & file_flag_no_buffering) != 0 ? open_direct(native, O_WRONLY) : -1;
    is_open_ = true;
    state_ = stream_good;
    file_size_ = uint64_t(st.st_size);
    position_ = keep ? file_size_ : 0;
    return true;
}

void ofile_stream::close()
{
    if (!is_open_)
        return;
    flush();
    if (::close(handle_) != 0)
        log_stream::error() << "ofile_stream::close : " << win32::get_last_error_string();
    if (direct_handle_ >= 0)
        ::close(direct_handle_);
    handle_ = -1;
    direct_handle_ = -1;
    overlapped_.reset();
    position_ = 0;
    file_size_ = 0;
    is_open_ = false;
    write_in_progress_ = false;
    staging_.reset();
    staging_capacity_ = 0;
    buffer_.reset();
    buffer_size_ = 0;
    buffer_offset_ = 0;
}

bool ofile_stream::flush()
{
    flush_buffer();
    bool result = wait_write();
    if (is_open_ && fdatasync(handle_) != 0)
    {
        log_stream::error() << "ofile_stream::flush : " << win32::get_last_error_string();
        result = false;
    }
    return result && state_ == stream_good;
}

uint64_t ofile_stream::size()
{
    wait_write();
    return file_size_;
}

uint64_t ofile_stream::tellp(bool include_buffered)
{
    wait_write();
    return position_ + (include_buffered ? buffer_offset_ : 0);
}

bool ofile_stream::seekp(int64_t offset, int32_t direction)
{
    if (state_ != stream_good)
        return false;
    flush_buffer();
    const bool result = wait_write();
    position_ = seek_target(position_, file_size_, offset, direction);
    return result;
}

bool ofile_stream::seekp(uint64_t position)
{
    flush_buffer();
    const bool result = wait_write();
    if (buffer_size_ != 0 && position % uint64_t(CLUSTER_SIZE) != 0)
        set_buffer_size(0);
    position_ = position;
    return result;
}

void ofile_stream::set_file_size(uint64_t length)
{
    if (!is_open_)
        return;
    flush();
    if (ftruncate(handle_, off_t(length)) != 0)
        log_stream::error() << "Cannot set file size to : " << length;
    file_size_ = length;
    seekp(uint64_t(0));
}

void ofile_stream::write(const void* data, uint64_t count)
{
    if (buffer_size_ == 0)
    {
        write_direct(data, count);
        return;
    }
    if (count > buffer_size_)
    {
        if (buffer_offset_ != 0)
            flush_buffer();
        write_direct(data, count);
        return;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (buffer_offset_ + count > buffer_size_)
    {
        const uint64_t first = buffer_size_ - buffer_offset_;
        std::memcpy(buffer_.get() + buffer_offset_, bytes, first);
        buffer_offset_ = buffer_size_;
        flush_buffer();
        bytes += first;
        count -= first;
    }
    std::memcpy(buffer_.get() + buffer_offset_, bytes, count);
    buffer_offset_ += count;
}

void ofile_stream::flush_buffer()
{
    if (buffer_size_ == 0 || buffer_offset_ == 0)
        return;
    const uint64_t cluster = uint64_t(CLUSTER_SIZE);
    const uint64_t length = (buffer_offset_ + cluster - 1) / cluster * cluster;
    if (length != buffer_offset_)
    {
        KREL_ASSERT(length <= buffer_size_);
        // The padding up to the cluster boundary is zeros, never stale bytes.
        std::memset(buffer_.get() + buffer_offset_, 0, length - buffer_offset_);
    }
    write_direct(buffer_.get(), length);
    buffer_offset_ = 0;
}

void ofile_stream::write_direct(const void* data, uint64_t count)
{
    if (!is_open_)
        return;
    wait_write();
    if (state_ != stream_good)
        return; // a failed write stops the stream until clear()
    if (staging_capacity_ < count)
    {
        staging_.reset(aligned_alloc_bytes(count));
        staging_capacity_ = staging_ ? count : 0;
        if (!staging_)
        {
            log_stream::error() << "ofile_stream::write : not enough memory to stage " << count << " bytes";
            state_ = stream_fail;
            return;
        }
    }
    std::memcpy(staging_.get(), data, count);
    start_write(staging_.get(), count);
}

void ofile_stream::write_async(const void* data, uint64_t count)
{
    if (!is_open_)
        return;
    wait_write();
    if (state_ != stream_good)
        return;
    start_write(static_cast<const uint8_t*>(data), count);
}

void ofile_stream::start_write(const uint8_t* data, uint64_t count)
{
    if (!overlapped_)
        overlapped_ = std::make_unique<ifile_stream::overlapped_request>();
    const uint64_t offset = position_;
    const int handle = handle_;
    const int direct_handle = direct_handle_;
    overlapped_->start([=] { return write_at(handle, direct_handle, data, count, offset); });
    write_in_progress_ = true;
    file_size_ = std::max(file_size_, position_);
}

bool ofile_stream::wait_write()
{
    if (!write_in_progress_)
        return true;
    const io_result result = overlapped_->wait();
    write_in_progress_ = false;
    if (result.error != 0)
    {
        state_ = stream_fail;
        log_stream::error() << "ofile_stream : write of " << result.bytes << " bytes at " << position_
                            << " failed : " << error_text(result.error);
        return false;
    }
    position_ += result.bytes;
    file_size_ = std::max(file_size_, position_);
    return true;
}

void ofile_stream::set_buffer_size(uint64_t size)
{
    const uint64_t cluster = uint64_t(CLUSTER_SIZE);
    log_stream::debug() << "ofile_stream::set_buffer_size : " << size << "\t detected cluster size : " << CLUSTER_SIZE;
    if (size != 0 && size % cluster != 0)
    {
        log_stream::debug() << "BUFFERING non CLUSTER_SIZE multiple LIMIT CASE";
        size = (size + cluster - 1) / cluster * cluster;
    }
    if (size == buffer_size_)
        return;
    // Bytes still gathered go out before their buffer does.
    flush_buffer();
    buffer_.reset();
    buffer_offset_ = 0;
    buffer_size_ = 0;
    log_stream::debug() << "wofstream buffer allocation : " << size / 1'048'576 << "MB";
    if (size == 0)
        return;
    buffer_.reset(aligned_alloc_bytes(size));
    if (!buffer_)
    {
        log_stream::error() << "WFSTREAM BUFFER ERROR - not enough memory to allocate : " << size / 1'048'576
                            << "MB \nBUFFERING Disabled";
        return;
    }
    buffer_size_ = size;
}

} // namespace krel::system
