// The CUDA device choice and the per-thread primary contexts, over a table of
// devices given in the test and over this machine's driver (no device).
#include "krel/gl/cuda/cuda_manager.h"
#include "krel/threading/thread_id.h"
#include "tests/support/log_capture.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace krel::gl
{
namespace
{

cuda_device_properties device(const char* name, int major, int minor, bool tcc = false)
{
    cuda_device_properties properties;
    properties.name = name;
    properties.major = major;
    properties.minor = minor;
    properties.tcc_driver = tcc;
    properties.total_global_mem = uint64_t(8) << 30;
    properties.shared_mem_per_block = 48 << 10;
    return properties;
}

// Devices from a table; a thread has a current context once one was pushed on it.
class table_driver : public cuda_driver
{
  public:
    explicit table_driver(std::vector<cuda_device_properties> devices) : devices_(std::move(devices)) {}

    int init() override { return init_status; }
    int get_device_count(int& count) override
    {
        count = int(devices_.size());
        return count_status;
    }
    int get_device_properties(cuda_device_properties& properties, int ordinal) override
    {
        properties = devices_.at(size_t(ordinal));
        return cuda_status::success;
    }
    int device_get(cuda_device& handle, int ordinal) override
    {
        if (ordinal < 0 || ordinal >= int(devices_.size()))
            return cuda_status::invalid_device;
        handle = ordinal;
        return cuda_status::success;
    }
    int primary_context_retain(cuda_context& context, cuda_device handle) override
    {
        ++retains;
        context = &contexts_[size_t(handle) % contexts_.size()];
        return retain_status;
    }
    int primary_context_release(cuda_device) override
    {
        ++releases;
        return cuda_status::success;
    }
    int context_get_current(cuda_context& context) override
    {
        ++current_queries;
        std::lock_guard<std::mutex> lock(mutex_);
        context = current_.count(std::this_thread::get_id()) != 0 ? &contexts_[0] : nullptr;
        return cuda_status::success;
    }
    int set_device(int ordinal) override
    {
        ++set_devices;
        return ordinal >= 0 && ordinal < int(devices_.size()) ? cuda_status::success
                                                              : cuda_status::invalid_device;
    }
    int context_push_current(cuda_context) override
    {
        ++pushes;
        if (push_status == cuda_status::success)
        {
            std::lock_guard<std::mutex> lock(mutex_);
            current_.insert(std::this_thread::get_id());
        }
        return push_status;
    }
    int device_reset() override
    {
        ++resets;
        return cuda_status::success;
    }

    int init_status = cuda_status::success;
    int count_status = cuda_status::success;
    int retain_status = cuda_status::success;
    int push_status = cuda_status::success;
    std::atomic<int> retains{0};
    std::atomic<int> releases{0};
    std::atomic<int> pushes{0};
    std::atomic<int> resets{0};
    std::atomic<int> set_devices{0};
    std::atomic<int> current_queries{0};

  private:
    std::vector<cuda_device_properties> devices_;
    std::array<int, 4> contexts_{};
    std::mutex mutex_;
    std::set<std::thread::id> current_;
};

class cuda_manager_test : public krel::test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        cuda_manager::destroy_instance();
    }
    void TearDown() override
    {
        cuda_manager::destroy_instance();
        cuda_manager::set_driver(nullptr);
        log_capture::TearDown();
    }

    // A manager made over the devices.
    std::shared_ptr<table_driver> make(std::vector<cuda_device_properties> devices)
    {
        auto driver = std::make_shared<table_driver>(std::move(devices));
        cuda_manager::set_driver(driver);
        cuda_manager::instance();
        return driver;
    }
    std::vector<std::string> cuda_texts(int level) const
    {
        std::vector<std::string> texts;
        for (const auto& message : messages_at(level))
            if (message.module.find("cuda") != std::string::npos)
                texts.push_back(message.message);
        return texts;
    }
};

TEST_F(cuda_manager_test, the_choice_takes_the_highest_capability_and_never_a_tcc_device)
{
    struct choice
    {
        std::vector<cuda_device_properties> devices;
        int chosen;
        const char* why;
    };
    const choice cases[] = {
        {{device("Quadro 7.5", 7, 5), device("RTX 8.6", 8, 6)}, 1, "a higher capability wins"},
        {{device("first", 8, 6), device("second", 8, 6)}, 0, "on equal capability the first stays"},
        {{device("first", 7, 5), device("higher minor", 7, 6), device("lower", 6, 1)},
         1,
         "minor versions count"},
        {{device("compute only", 9, 0, true), device("display", 6, 1)}, 1, "a TCC device 0 is passed over"},
        {{device("display", 7, 5), device("compute only", 9, 0, true)},
         0,
         "a later TCC device is never taken"},
    };
    for (const choice& c : cases)
    {
        cuda_manager::destroy_instance();
        auto driver = make(c.devices);
        cuda_manager* manager = cuda_manager::instance();
        EXPECT_EQ(manager->get_device_id(), c.chosen) << c.why;
        EXPECT_EQ(manager->get_device_properties().name, c.devices[size_t(c.chosen)].name) << c.why;
        EXPECT_TRUE(cuda_texts(log_level_error).empty()) << c.why;
        EXPECT_EQ(driver->pushes.load(), 1) << "init makes it current: " << c.why;
    }
}

TEST_F(cuda_manager_test, only_tcc_devices_leave_the_program_without_cuda)
{
    make({device("a", 8, 0, true), device("b", 9, 0, true)});
    EXPECT_EQ(cuda_manager::instance()->get_device_id(), -1);
    EXPECT_EQ(cuda_texts(log_level_error),
              std::vector<std::string>{"Unsupported device property 'tccDriver'"});
    EXPECT_EQ(cuda_texts(log_level_warning),
              std::vector<std::string>{"This computer doesn't have a valid cuda device."});
}

TEST_F(cuda_manager_test, this_machine_has_no_device_and_says_so_once_without_an_error)
{
    cuda_manager::set_driver(nullptr);
    cuda_manager* manager = cuda_manager::instance();
    EXPECT_EQ(cuda_texts(log_level_info),
              std::vector<std::string>{"There are no cuda device on this system (this platform draws with Mesa's "
                                       "software OpenGL)."});
    EXPECT_TRUE(cuda_texts(log_level_warning).empty());
    EXPECT_EQ(manager->get_device_id(), -1);

    // Each thread that would use the device asks in vain, quietly.
    EXPECT_EQ(manager->make_current(), cuda_manager::status_no_device);
    EXPECT_EQ(manager->make_current(), cuda_manager::status_no_device);
    cuda_manager::destroy_instance();
    EXPECT_TRUE(cuda_texts(log_level_error).empty());
}

TEST_F(cuda_manager_test, each_thread_retains_once_and_the_end_releases_once_per_thread)
{
    auto driver = make({device("only", 8, 6)});
    cuda_manager* manager = cuda_manager::instance();
    EXPECT_EQ(driver->retains.load(), 1);
    EXPECT_EQ(driver->set_devices.load(), 1);

    // Current already: one query and nothing else.
    const int queries = driver->current_queries.load();
    EXPECT_EQ(manager->make_current(), cuda_status::success);
    EXPECT_EQ(driver->current_queries.load(), queries + 1);
    EXPECT_EQ(driver->set_devices.load(), 1);
    EXPECT_EQ(driver->pushes.load(), 1);

    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back(
            [manager]
            {
                EXPECT_EQ(manager->make_current(), cuda_status::success);
                EXPECT_EQ(manager->make_current(), cuda_status::success);
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(driver->retains.load(), 3);
    EXPECT_EQ(driver->pushes.load(), 3);
    EXPECT_EQ(manager->get_thread_context_count(), 3u);

    cuda_manager::destroy_instance();
    EXPECT_EQ(driver->releases.load(), 3);
    EXPECT_EQ(driver->resets.load(), 1);
    EXPECT_TRUE(cuda_texts(log_level_error).empty());
}

TEST_F(cuda_manager_test, failing_steps_are_reported_with_the_driver_status)
{
    const std::string thread = std::to_string(threading::get_current_thread_id());
    struct failure
    {
        int table_driver::*status;
        int code;
        std::string message;
    };
    const failure cases[] = {
        {&table_driver::init_status, 3, "Failed to initialise cuda. Cuda error was : . (3)"},
        {&table_driver::count_status, cuda_status::no_device,
         "Failed to obtain a device count. Cuda error was : no CUDA-capable device is detected. (100)"},
        {&table_driver::retain_status, cuda_status::invalid_value,
         "Failed to retain primary cuda context for thread : " + thread +
             ". Cuda error was : invalid argument. (1)"},
        {&table_driver::push_status, cuda_status::invalid_value,
         "Failed to push context for thread : " + thread + ". Cuda error was : invalid argument. (1)"},
    };
    for (const failure& f : cases)
    {
        cuda_manager::destroy_instance();
        log_manager::destroy_instance();
        auto driver =
            std::make_shared<table_driver>(std::vector<cuda_device_properties>{device("only", 8, 6)});
        (*driver).*(f.status) = f.code;
        cuda_manager::set_driver(driver);
        cuda_manager::instance();
        const std::vector<std::string> errors = cuda_texts(log_level_error);
        ASSERT_FALSE(errors.empty()) << f.message;
        EXPECT_EQ(errors.front(), f.message);
    }
    // A failed retain leaves make_current with status 0 and nothing pushed.
    auto driver = std::make_shared<table_driver>(std::vector<cuda_device_properties>{device("only", 8, 6)});
    driver->retain_status = cuda_status::invalid_value;
    cuda_manager::destroy_instance();
    cuda_manager::set_driver(driver);
    EXPECT_EQ(cuda_manager::instance()->make_current(), cuda_status::success);
    EXPECT_EQ(driver->pushes.load(), 0);
}

} // namespace
} // namespace krel::gl
