#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace krel::system
{

// The unit in which the output stream sizes and pads its buffer.
extern const int32_t CLUSTER_SIZE;

// Flags passed next to the open mode, with their Windows values. Overlapped
// requests run on worker threads; no buffering opens the file for direct I/O
// where the file system allows it (aligned requests only; the rest, and file
// systems that refuse it, go through the cache).
inline constexpr uint32_t file_attribute_normal = 0x80;
inline constexpr uint32_t file_flag_sequential_scan = 0x08000000;
inline constexpr uint32_t file_flag_no_buffering = 0x20000000;
inline constexpr uint32_t file_flag_overlapped = 0x40000000;

// Open-mode bits. Only keep_existing (output) and threaded (input, with the
// overlapped flag) change anything; read, write and 0x08 are accepted.
inline constexpr int32_t open_mode_read = 0x01;
inline constexpr int32_t open_mode_write = 0x02;
inline constexpr int32_t open_mode_keep_existing = 0x10;
inline constexpr int32_t open_mode_threaded = 0x20;

// Stream states.
inline constexpr int32_t stream_good = 0;
inline constexpr int32_t stream_eof = 1;
inline constexpr int32_t stream_fail = 2;

// Size of the part of a threaded read that one reader thread serves.
inline constexpr uint64_t threaded_read_chunk = 16ull * 1024 * 1024;

class ifile_stream_base
{
public:
    virtual ~ifile_stream_base() = default;
    virtual bool open(const std::string& path, int32_t mode, uint32_t attributes = 0) = 0;
    virtual void close() = 0;
    virtual void clear() = 0;
    virtual uint64_t size() const = 0;
    virtual uint64_t gcount() const = 0;
    virtual uint64_t tellg() const = 0;
    virtual void seekg(int64_t offset, int32_t direction) = 0;
    virtual void seekg(uint64_t position) = 0;
    virtual void read(void* buffer, uint64_t count) = 0;
    virtual bool is_open() const = 0;
    virtual bool eof() const = 0;
    virtual bool good() const = 0;
    virtual bool fail() const = 0;
};

// Binary input stream for bulk media data: blocking reads, overlapped reads
// that run while the caller works, and threaded reads that split one request
// over one reader thread per 16 MiB. One owning thread uses a stream at a
// time.
class ifile_stream : public ifile_stream_base
{
public:
    struct async_reader;
    class overlapped_request;

    ifile_stream();
    ~ifile_stream() override;
    ifile_stream(const ifile_stream&) = delete;
    ifile_stream& operator=(const ifile_stream&) = delete;

    bool open(const std::string& path, int32_t mode, uint32_t attributes = 0) override;
    void close() override;
    void clear() override { state_ = stream_good; }
    uint64_t size() const override { return file_size_; }
    uint64_t gcount() const override { return last_read_; }
    uint64_t tellg() const override { return position_; }
    // Direction 0 from the start, 1 from the position, 2 from the end; only
    // in the good state.
    void seekg(int64_t offset, int32_t direction) override;
    void seekg(uint64_t position) override;
    void read(void* buffer, uint64_t count) override;
    bool is_open() const override { return is_open_; }
    bool eof() const override { return state_ == stream_eof; }
    bool good() const override { return state_ == stream_good; }
    bool fail() const override { return state_ == stream_fail; }

    // Starts a read at the position; the caller leaves `buffer` alone and
    // starts no other read until wait_async. A threaded read does not move
    // the position: callers seek before it and learn the bytes from gcount.
    void read_async(void* buffer, uint64_t count);
    void wait_async();
    bool get_async_threaded() const { return async_threaded_; }

    // Reader records held, and reader threads this stream has started.
    size_t get_reader_count() const { return async_readers_.size(); }
    uint64_t get_reader_threads_started() const { return reader_threads_started_; }

private:
    void read_thread(size_t index);
    void stop_readers();

    int handle_ = -1;
    int direct_handle_ = -1;
    std::atomic<uint64_t> last_read_{0};
    std::atomic<uint64_t> position_{0};
    std::atomic<uint64_t> file_size_{0};
    std::atomic<int32_t> state_{stream_good};
    std::atomic<bool> is_open_{false};
    std::atomic<bool> async_in_progress_{false};
    std::unique_ptr<overlapped_request> overlapped_;
    bool async_ = false;
    bool async_threaded_ = false;
    std::vector<std::unique_ptr<async_reader>> async_readers_;
    uint64_t reader_threads_started_ = 0;
};

class ofile_stream_base
{
public:
    virtual ~ofile_stream_base() = default;
    virtual bool open(const std::string& path, int32_t mode, uint32_t attributes = 0) = 0;
    virtual void close() = 0;
    virtual void clear() = 0;
    virtual bool flush() = 0;
    virtual uint64_t size() = 0;
    virtual uint64_t tellp(bool include_buffered = false) = 0;
    virtual bool seekp(int64_t offset, int32_t direction) = 0;
    virtual bool seekp(uint64_t position) = 0;
    virtual void set_file_size(uint64_t length) = 0;
    virtual void write(const void* data, uint64_t count) = 0;
    virtual bool is_open() const = 0;
    virtual bool eof() const = 0;
    virtual bool good() const = 0;
    virtual void set_buffer_size(uint64_t size) {}
};

// Binary output stream: one overlapped write in flight at a time, and an
// optional buffer of whole clusters that gathers small writes. A write that
// fails is logged, puts the stream in the failed state and stops further
// writes until clear(), so that no later data lands at a wrong offset.
class ofile_stream : public ofile_stream_base
{
public:
    ofile_stream();
    ~ofile_stream() override;
    ofile_stream(const ofile_stream&) = delete;
    ofile_stream& operator=(const ofile_stream&) = delete;

    bool open(const std::string& path, int32_t mode, uint32_t attributes = 0) override;
    void close() override;
    void clear() override { state_ = stream_good; }
    bool flush() override;
    uint64_t size() override;
    uint64_t tellp(bool include_buffered = false) override;
    bool seekp(int64_t offset, int32_t direction) override;
    bool seekp(uint64_t position) override;
    void set_file_size(uint64_t length) override;
    void write(const void* data, uint64_t count) override;
    bool is_open() const override { return is_open_; }
    bool eof() const override { return state_ == stream_eof; }
    bool good() const override { return state_ == stream_good; }
    void set_buffer_size(uint64_t size) override;
    uint64_t get_buffer_size() const { return buffer_size_; }

    // Starts one write of `data` itself at the position, without copying; the
    // caller keeps the bytes unchanged until the next wait.
    void write_async(const void* data, uint64_t count);
    // Waits for the write in flight; false when it failed.
    bool wait_write();

private:
    struct aligned_free
    {
        void operator()(uint8_t* p) const;
    };
    using aligned_buffer = std::unique_ptr<uint8_t, aligned_free>;

    void flush_buffer();
    void write_direct(const void* data, uint64_t count);
    void start_write(const uint8_t* data, uint64_t count);

    std::unique_ptr<ifile_stream::overlapped_request> overlapped_;
    int handle_ = -1;
    int direct_handle_ = -1;
    uint64_t position_ = 0;
    uint64_t file_size_ = 0;
    int32_t state_ = stream_good;
    bool is_open_ = false;
    aligned_buffer staging_;
    uint64_t staging_capacity_ = 0;
    bool write_in_progress_ = false;
    aligned_buffer buffer_;
    uint64_t buffer_size_ = 0;
    uint64_t buffer_offset_ = 0;
};

} // namespace krel::system
