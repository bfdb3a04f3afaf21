#include "krel/gl/ui/kglui/combo.h"
#include "krel/socket/network_adapter_combo.h"
#include "krel/socket/network_adapter_manager.h"
#include "tests/krel/gl/ui/kglui/kglui_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/show_network.h"

#include <gtest/gtest.h>

#include <net/if.h>

namespace krel::socket
{
namespace
{

constexpr int32_t show_network_id = (10 << 24) | (77 << 16); // 10.77.0.0
constexpr int32_t loopback_id = 2130706433;                   // 127.0.0.1

class adapter_test : public test::log_capture
{
  protected:
    void SetUp() override
    {
        log_capture::SetUp();
        network_adapter_manager::set_interface_source({});
    }
    void TearDown() override
    {
        network_adapter_manager::set_interface_source({});
        network_adapter_manager::destroy_instance();
        log_capture::TearDown();
    }
    network_adapter_manager& manager() { return *network_adapter_manager::instance(); }

    static void expect_loopback_record(const adapter& a)
    {
        EXPECT_EQ(a.name, "localhost");
        EXPECT_EQ(a.adapter_name, "");
        EXPECT_EQ(a.mac, "");
        EXPECT_EQ(a.ip, "127.0.0.1");
        EXPECT_EQ(a.mask, "255.255.255.255");
        EXPECT_EQ(a.broadcast, "127.0.0.1");
        EXPECT_EQ(a.host_number, 1);
        EXPECT_EQ(a.network_id, loopback_id);
        EXPECT_EQ(a.index, -1);
    }
};

TEST_F(adapter_test, the_show_network_gives_one_record_per_address_then_the_loopback_record)
{
    if (!test::enter_private_show_network())
        GTEST_SKIP() << "no isolated show network";
    manager().update();
    auto adapters = manager().get_adapters();
    ASSERT_EQ(adapters.size(), 2u);
    const adapter& show = adapters[0];
    EXPECT_EQ(show.name, "show0");
    EXPECT_EQ(show.adapter_name, "show0");
    EXPECT_EQ(show.ip, "10.77.0.1");
    EXPECT_EQ(show.mask, "255.255.255.0");
    EXPECT_EQ(show.broadcast, "10.77.0.255");
    EXPECT_EQ(show.host_number, 1);
    EXPECT_EQ(show.network_id, show_network_id);
    // /sys/class/net shows the namespace that mounted it; ip reads this one.
    const std::string link = test::command_output("ip -o link show show0");
    const size_t ether = link.find("link/ether ");
    ASSERT_NE(ether, std::string::npos) << link;
    EXPECT_EQ(show.mac, link.substr(ether + 11, 17) + "\n");
    EXPECT_EQ(show.index, int32_t(if_nametoindex("show0")));
    expect_loopback_record(adapters[1]);

    adapter chosen;
    ASSERT_TRUE(manager().get_default_adapter(chosen));
    EXPECT_EQ(chosen.ip, "10.77.0.1");

    // A second address on the network shares its id; the first is found.
    ASSERT_TRUE(test::add_show_address("10.77.0.7"));
    manager().update();
    ASSERT_EQ(manager().get_adapter_count(), 3);
    adapter second;
    ASSERT_TRUE(manager().get_adapter_at(1, second));
    EXPECT_EQ(second.ip, "10.77.0.7");
    EXPECT_EQ(second.network_id, show_network_id);
    adapter found;
    ASSERT_TRUE(manager().get_adapter(show_network_id, found));
    EXPECT_EQ(found.ip, "10.77.0.1");

    // Only loopback left: its record is the default. The link stays (without
    // addresses), so that later tests of this process still find a show
    // network to make their own from.
    ASSERT_TRUE(test::run_command("ip addr flush dev show0"));
    manager().update();
    adapters = manager().get_adapters();
    ASSERT_EQ(adapters.size(), 1u);
    expect_loopback_record(adapters[0]);
    ASSERT_TRUE(manager().get_default_adapter(chosen));
    expect_loopback_record(chosen);
}

TEST_F(adapter_test, records_lookups_and_the_default_choice_follow_the_address_texts)
{
    auto entry = [](const char* name, const char* ip, const char* mask)
    {
        interface_address a;
        a.name = name;
        a.ip = ip;
        a.mask = mask;
        a.mac[0] = 0xaa;
        a.mac[5] = 0x0f;
        a.index = 4;
        return a;
    };
    network_adapter_manager::set_interface_source(
        [&](std::vector<interface_address>& out)
        {
            out = {entry("none", "0.0.0.0", "0.0.0.0"), entry("odd", "127.0.0.10", "255.0.0.0"),
                   entry("lan", "192.168.1.20", "255.255.255.0")};
            return true;
        });
    manager().update();
    const auto adapters = manager().get_adapters();
    // 127.0.0.10 counts as a loopback address for the scan: nothing is added.
    ASSERT_EQ(adapters.size(), 3u);
    EXPECT_EQ(adapters[0].network_id, 0);
    EXPECT_EQ(adapters[0].broadcast, "255.255.255.255");
    EXPECT_EQ(adapters[0].host_number, 0);
    EXPECT_EQ(adapters[0].mac, "aa:00:00:00:00:0f\n");
    EXPECT_EQ(adapters[2].broadcast, "192.168.1.255");
    EXPECT_EQ(adapters[2].host_number, 20);
    EXPECT_EQ(uint32_t(adapters[2].network_id), (192u << 24) | (168u << 16) | (1u << 8));

    adapter out;
    out.name = "untouched";
    EXPECT_FALSE(manager().get_adapter(0, out));
    EXPECT_FALSE(manager().get_adapter(12345, out));
    EXPECT_FALSE(manager().get_adapter_at(3, out));
    EXPECT_FALSE(manager().get_adapter_at(-1, out));
    EXPECT_EQ(out.name, "untouched");
    // The default skips 0.0.0.0; 127.0.0.10 is not exactly the loopback address.
    ASSERT_TRUE(manager().get_default_adapter(out));
    EXPECT_EQ(out.ip, "127.0.0.10");

    network_adapter_manager::set_interface_source([](std::vector<interface_address>&) { return false; });
    manager().update();
    ASSERT_EQ(manager().get_adapter_count(), 1);
    ASSERT_TRUE(manager().get_adapter_at(0, out));
    expect_loopback_record(out);
    EXPECT_TRUE(logged("Socket::Adapters Error - GetAdaptersInfo() Failed - Could not get Network Inferfaces "
                       "Informations"));
}

class adapter_combo_test : public adapter_test, public kglui::test::ui_environment
{
  protected:
    void SetUp() override
    {
        adapter_test::SetUp();
        set_up_ui();
    }
    void TearDown() override
    {
        tear_down_ui();
        adapter_test::TearDown();
    }
};

TEST_F(adapter_combo_test, the_combo_is_refilled_when_the_count_changes_or_when_forced)
{
    std::vector<interface_address> interfaces(2);
    interfaces[0].name = "a";
    interfaces[0].ip = "10.1.0.2";
    interfaces[0].mask = "255.255.0.0";
    interfaces[1].name = "b";
    interfaces[1].ip = "10.2.0.2";
    interfaces[1].mask = "255.255.0.0";
    network_adapter_manager::set_interface_source(
        [&](std::vector<interface_address>& out)
        {
            out = interfaces;
            return true;
        });
    manager().update();
    EXPECT_EQ(fill_network_adapter_combo(331, false), nullptr); // no such combo yet

    auto* window = add_window(1, "settings");
    auto* choice = new kglui::combo("adapter", 331);
    window->add_item(choice);
    ASSERT_EQ(fill_network_adapter_combo(331, false), choice);
    ASSERT_EQ(choice->size(), 3);
    EXPECT_EQ(choice->get_entry(0)->name, "10.1.0.2 - a");
    EXPECT_EQ(choice->get_entry(1)->id, (10 << 24) | (2 << 16));
    EXPECT_EQ(choice->get_entry(2)->name, "127.0.0.1 - localhost");
    ASSERT_TRUE(choice->select_by_name("10.2.0.2 - b"));

    // Same count, not forced: untouched, even when the texts changed.
    interfaces[1].name = "renamed";
    manager().update();
    fill_network_adapter_combo(331, false);
    EXPECT_EQ(choice->get_entry(1)->name, "10.2.0.2 - b");
    // Forced: refilled; the selected text is gone, so nothing is selected.
    fill_network_adapter_combo(331, true);
    EXPECT_EQ(choice->get_entry(1)->name, "10.2.0.2 - renamed");
    EXPECT_EQ(choice->get_selected_name(), "");
    ASSERT_TRUE(choice->select_by_name("10.1.0.2 - a"));
    fill_network_adapter_combo(331, true);
    EXPECT_EQ(choice->get_selected_name(), "10.1.0.2 - a");
}

} // namespace
} // namespace krel::socket
