// Globals built before main: their order of construction and destruction,
// services made only on request, the shared constants, the creation registry
// and the idle main-loop timer.
#include "krel/factory.h"
#include "krel/gl/cg/cg_program.h"
#include "krel/service_globals.h"
#include "krel/singleton.h"
#include "krel/startup_constants.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace krel
{
namespace
{

// Built before main, in this order; each says when it goes.
std::vector<std::string>& construction_log()
{
    static std::vector<std::string> log;
    return log;
}

struct order_probe
{
    explicit order_probe(const char* name) : name_(name) { construction_log().push_back(name); }
    ~order_probe() { std::fprintf(stderr, "destroyed %s\n", name_); }
    const char* name_;
};

// A global that reads shared constants while it is built.
const std::string copied_no_type(no_type_name);
const std::string copied_last_key(global_key_names.back().name);
order_probe first_probe("first");
order_probe second_probe("second");
// An empty program object, as the program owners declare theirs.
gl::cg::fragment_program startup_program;

class exit_service : public singleton<exit_service>
{
};

class never_asked : public singleton<never_asked>
{
  public:
    // Made at exit would end the process with another code.
    never_asked() { std::_Exit(3); }
};

TEST(startup_globals, are_built_in_declaration_order_with_the_shared_constants_complete)
{
    const auto& log = construction_log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "first");
    EXPECT_EQ(log[1], "second");
    EXPECT_EQ(copied_no_type, "No Type");
    EXPECT_EQ(copied_last_key, "Down");

    EXPECT_FALSE(startup_program.is_loaded());
    EXPECT_EQ(startup_program.get_parameter_count(), 0);
    EXPECT_EQ(startup_program.get_profile(), 7017);
    EXPECT_EQ(startup_program.get_file_name(), "");
}

TEST(startup_globals, exit_destroys_in_reverse_order_and_makes_no_service)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static order_probe late("late"); // built during main: goes first
            std::exit(0);
        },
        testing::ExitedWithCode(0), "destroyed late\n(.|\n)*destroyed second\n(.|\n)*destroyed first\n");
    // A service never asked for is never made, not even at exit.
    EXPECT_EXIT({ std::exit(0); }, testing::ExitedWithCode(0), "");
    EXPECT_FALSE(never_asked::has_instance());
}

TEST(startup_globals, a_destroyed_service_is_made_again_on_the_next_request)
{
    exit_service* first = exit_service::instance();
    EXPECT_TRUE(exit_service::has_instance());
    EXPECT_EQ(exit_service::instance(), first);
    exit_service::destroy_instance();
    EXPECT_FALSE(exit_service::has_instance());
    EXPECT_NE(exit_service::instance(), nullptr);
    exit_service::destroy_instance();
}

TEST(startup_constants, key_names_and_palette)
{
    ASSERT_EQ(global_key_names.size(), 18u);
    std::vector<std::string> names;
    for (const auto& record : global_key_names)
    {
        names.emplace_back(record.name);
        EXPECT_EQ(record.category, "Global");
        EXPECT_FALSE(record.flag);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"Delete", "Space", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8",
                                        "F9", "F10", "F11", "F12", "Left", "Up", "Right", "Down"}));

    EXPECT_EQ(palette::green, (constant_color{0.44, 0.87, 0.39, 1.0}));
    EXPECT_EQ(palette::orange, (constant_color{0.97, 0.71, 0.2, 1.0}));
    EXPECT_EQ(palette::grey, (constant_color{0.3, 0.3, 0.3, 1.0}));
    EXPECT_EQ(palette::red_translucent, (constant_color{1.0, 0.0, 0.0, 0.8}));
    EXPECT_EQ(palette::cyan_translucent, (constant_color{0.0, 1.0, 1.0, 0.8}));
}

struct shape
{
    virtual ~shape() = default;
    virtual std::string kind() const = 0;
};
struct circle : shape
{
    std::string kind() const override { return "circle"; }
};
struct square : shape
{
    std::string kind() const override { return "square"; }
};
struct big_square : shape
{
    std::string kind() const override { return "big square"; }
};

const factory_registration<shape, circle> circle_registration("circle");
const factory_registration<shape, square> square_registration("square");

TEST(factory, creates_registered_kinds_and_nothing_for_unknown_names)
{
    auto made = factory<shape>::create("circle");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->kind(), "circle");
    EXPECT_EQ(factory<shape>::create("triangle"), nullptr);
    EXPECT_EQ(factory<shape>::create(""), nullptr);
    EXPECT_EQ(factory<shape>::creators().size(), 2u);

    // A second registration of a name replaces the first.
    factory<shape>::register_creator("square", [] { return std::unique_ptr<shape>(new big_square()); });
    EXPECT_EQ(factory<shape>::create("square")->kind(), "big square");
    factory<shape>::register_creator("square", [] { return std::unique_ptr<shape>(new square()); });
}

TEST(service_globals, the_main_loop_timer_starts_idle)
{
    timer& t = get_main_loop_timer();
    EXPECT_FALSE(t.is_running());
    EXPECT_FALSE(t.callback_);
}

} // namespace
} // namespace krel
