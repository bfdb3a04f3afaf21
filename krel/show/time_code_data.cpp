#include "krel/show/time_code_data.h"

namespace krel::show::type
{

time_code_data::~time_code_data()
{
    clear();
}

time_code_parameters* time_code_data::add_parameter()
{
    time_code_parameters* added = nullptr;
    {
        std::lock_guard lock(mutex_);
        ++next_id_;
        auto record = std::make_unique<time_code_parameters>();
        record->id = next_id_;
        record->name = "Time Code " + std::to_string(next_id_);
        added = record.get();
        parameters_[next_id_] = std::move(record);
    }
    changed.emit();
    return added;
}

time_code_parameters* time_code_data::find_parameter(int32_t id)
{
    std::lock_guard lock(mutex_);
    const auto it = parameters_.find(id);
    return it == parameters_.end() ? nullptr : it->second.get();
}

void time_code_data::remove_parameter(int32_t id)
{
    {
        std::lock_guard lock(mutex_);
        if (parameters_.erase(id) == 0)
            return;
    }
    changed.emit();
}

void time_code_data::clear()
{
    {
        std::lock_guard lock(mutex_);
        parameters_.clear();
    }
    changed.emit();
}

int32_t time_code_data::get_next_id() const
{
    std::lock_guard lock(mutex_);
    return next_id_;
}

void time_code_data::set_next_id(int32_t id)
{
    std::lock_guard lock(mutex_);
    next_id_ = id;
}

bool time_code_data::insert_parameter(std::unique_ptr<time_code_parameters> record)
{
    {
        std::lock_guard lock(mutex_);
        if (!record || record->id < 0 || parameters_.count(record->id))
            return false;
        const int32_t id = record->id;
        parameters_[id] = std::move(record);
    }
    changed.emit();
    return true;
}

size_t time_code_data::size() const
{
    std::lock_guard lock(mutex_);
    return parameters_.size();
}

} // namespace krel::show::type
