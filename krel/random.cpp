#include "krel/random.h"

#include <mutex>
#include <random>

namespace krel::random
{

namespace
{

struct shared_engine
{
    std::mutex mutex;
    std::mt19937 engine;

    shared_engine()
    {
        std::random_device device;
        engine.seed(device());
    }
};

shared_engine& engine()
{
    static shared_engine e;
    return e;
}

} // namespace

uint64_t uniform_int(uint64_t a, uint64_t b)
{
    if (a >= b)
        return a;
    std::uniform_int_distribution<uint64_t> distribution(a, b);
    auto& e = engine();
    std::lock_guard<std::mutex> lock(e.mutex);
    return distribution(e.engine);
}

} // namespace krel::random
