#pragma once

#include "krel/gl/cg_context.h"
#include "krel/gl/program.h"
#include "krel/singleton.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace krel::gl
{

// The process-wide services of the GL layer that belong to no context: the
// program-language context and the cache of named shader programs. Made on
// first use; destroyed near the end of the shutdown, after every window and
// context.
class manager : public singleton<manager>
{
public:
    manager();
    virtual ~manager();

    // The program stored under the name, default-made on the first request;
    // the reference stays valid until the manager goes.
    program& get_program(const std::string& name);
    cg_context* get_cg_context() const { return cg_context_.get(); }

private:
    std::unique_ptr<cg_context> cg_context_;
    std::recursive_mutex mutex_;
    std::unordered_map<std::string, program> programs_;
};

} // namespace krel::gl
