#pragma once

#include "krel/sg/primitive.h"

namespace krel::sg
{

// A scene node that carries a pose, an opacity, keys and children for
// automation but draws nothing; a scene holds at most one.
class automation_primitive : public primitive
{
  public:
    explicit automation_primitive(const std::string& model_name) : primitive(model_name) {}
    automation_primitive(const automation_primitive& other) = default;
    ~automation_primitive() override = default;

    int32_t get_type() const override { return primitive_type_automation; }
    bool is_a(int32_t type) const override { return type == primitive_type_automation; }
    void render(const render_options&) override {}
    void load(std::istream& is) override;
    std::ostream& save(std::ostream& os, bool with_children) const override;
};

} // namespace krel::sg
