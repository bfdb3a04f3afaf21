#pragma once

#include "krel/noncopyable.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace krel
{

class signal_token_base : public noncopyable
{
public:
    virtual ~signal_token_base() = default;
};

// A typed list of callbacks. connect() hands out an owning token; the
// connection lasts exactly as long as the token. Tokens may outlive the signal.
// A callback may emit, connect or destroy any token of the same signal (its own
// included) while the signal emits.
template <typename... Args>
class signal : public noncopyable
{
public:
    using function_type = std::function<void(Args...)>;

    class token : public signal_token_base
    {
    public:
        ~token() override
        {
            std::lock_guard<std::recursive_mutex> lock(*mutex_);
            if (signal_)
                signal_->slots_.erase(this);
        }

    private:
        friend class signal;
        token(signal* owner, std::shared_ptr<std::recursive_mutex> mutex) : signal_(owner), mutex_(std::move(mutex)) {}

        signal* signal_;
        std::shared_ptr<std::recursive_mutex> mutex_;
    };

    signal() : mutex_(std::make_shared<std::recursive_mutex>()) {}

    ~signal()
    {
        std::lock_guard<std::recursive_mutex> lock(*mutex_);
        for (auto& slot : slots_)
            slot.first->signal_ = nullptr;
        slots_.clear();
    }

    [[nodiscard]] std::unique_ptr<token> connect(function_type callable)
    {
        std::unique_ptr<token> t(new token(this, mutex_));
        std::lock_guard<std::recursive_mutex> lock(*mutex_);
        slots_.emplace(t.get(), std::make_shared<function_type>(std::move(callable)));
        return t;
    }

    // Calls every connected callable on this thread under the signal's lock. An
    // exception from a callable passes to the emitter; the rest are not called.
    void emit(Args... args)
    {
        std::lock_guard<std::recursive_mutex> lock(*mutex_);
        auto it = slots_.begin();
        while (it != slots_.end())
        {
            token* key = it->first;
            // The callable stays alive even if it destroys its own token.
            std::shared_ptr<function_type> callable = it->second;
            (*callable)(args...);
            // Any token may have gone meanwhile: continue after this key.
            it = slots_.upper_bound(key);
        }
    }

    size_t size() const
    {
        std::lock_guard<std::recursive_mutex> lock(*mutex_);
        return slots_.size();
    }

private:
    std::map<token*, std::shared_ptr<function_type>> slots_;
    std::shared_ptr<std::recursive_mutex> mutex_;
};

using signal_token = std::unique_ptr<signal_token_base>;

} // namespace krel
