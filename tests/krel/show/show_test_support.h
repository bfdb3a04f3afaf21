#pragma once

#include "krel/color_correction_interface_impl.h"
#include "krel/media/fx/fx_factory.h"
#include "krel/media/fx/light_fx.h"
#include "krel/system/credential_store.h"
#include "tests/krel/system/temp_folder.h"
#include "tests/support/log_capture.h"

#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace krel::test
{

// An effect for tests: a type name and the parameters it is given.
class test_fx : public media::fx::light_fx
{
  public:
    test_fx(const std::string& type_name, std::vector<media::fx::fx_parameter> parameters, int32_t inputs = 1)
        : light_fx(type_name + " display", type_name, inputs)
    {
        parameters_ = std::move(parameters);
    }
    void init() override {}
    void release() override {}
    void process(int32_t, int32_t) override {}
};

// The show tests' frame: a fresh log, a credential store in a folder of the
// test's own, and no effects or colour-correction parameters but those the
// test installs.
class show_test : public log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        system::credential_store::instance()->set_file(folder_ / "qyx/credentials");
    }
    void TearDown() override
    {
        for (const std::string& name : effects_)
            media::fx::fx_factory::instance()->unregister_fx(name);
        color_correction_interface::instance()->clear_parameters();
        system::credential_store::instance()->set_file({});
        log_capture::TearDown();
    }

    // Registers an effect type made with the given parameters.
    void register_effect(const std::string& type_name, std::vector<media::fx::fx_parameter> parameters,
                         int32_t inputs = 1)
    {
        media::fx::fx_factory::instance()->register_fx(
            type_name,
            [=](media::fx::fx_category category) -> std::unique_ptr<media::fx::light_fx>
            {
                auto made = std::make_unique<test_fx>(type_name, parameters, inputs);
                made->set_category(category);
                return made;
            },
            type_name + " display", 11);
        effects_.push_back(type_name);
    }

    // How many kept messages contain the text.
    size_t count_logged(const std::string& text) const
    {
        size_t count = 0;
        for (const auto& m : messages())
            if (m.message.find(text) != std::string::npos)
                ++count;
        return count;
    }

    // The text a writer puts on a stream.
    static std::string written(const std::function<void(std::ostream&)>& write)
    {
        std::ostringstream os;
        write(os);
        return os.str();
    }

    // Where a reader left the stream: the rest of its text.
    static std::string rest_of(std::istream& is)
    {
        is.clear();
        return std::string(std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>());
    }

    // Runs a Python program with the arguments; its standard output, or a
    // failed expectation with what it printed.
    std::string run_python(const std::string& program, const std::string& arguments = {})
    {
        write_file(folder_ / "reference.py", program);
        const std::string out = folder_ / "reference.out";
        const std::string interpreter =
            access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
        const int status =
            run(interpreter + " " + (folder_ / "reference.py") + " " + arguments + " > " + out + " 2>&1");
        const std::string text = read_file(out);
        EXPECT_EQ(status, 0) << text;
        return status == 0 ? text : std::string();
    }

    temp_folder folder_;
    std::vector<std::string> effects_;
};

} // namespace krel::test
