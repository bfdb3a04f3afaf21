#pragma once

#include <functional>
#include <string>
#include <vector>

namespace krel::test
{

// Plays the application's part for tests: the building thread becomes the
// main thread, frame() runs one frame's main-thread work, and the end of the
// fixture tears the registered services down in the fixed order.
class application_fixture
{
public:
    application_fixture();
    ~application_fixture();

    void frame();
    // Registers a service to destroy at the end, after those registered before.
    void add_teardown(std::string name, std::function<void()> destroy);

private:
    std::vector<std::pair<std::string, std::function<void()>>> teardown_;
};

} // namespace krel::test
