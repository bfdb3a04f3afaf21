#pragma once

#include "krel/sg/primitive.h"

namespace krel::sg
{

// A primitive without geometry: a group or locator, drawn as a small axis
// cross with a centre point. The scene root is one. Its light-tracker id, when
// positive, is shown as a label next to it.
class null_primitive : public primitive
{
public:
    explicit null_primitive(const std::string& name);
    null_primitive(const null_primitive& other) = default;
    ~null_primitive() override = default;

    int32_t get_type() const override { return primitive_type_null; }
    bool is_a(int32_t type) const override { return type == primitive_type_null; }
    void render(const render_options& options) override;
    bool is_blend_target() const override { return false; }
    // The <null_primitive> element; a first token that is not its opening tag
    // is put back and nothing changes.
    void load(std::istream& is) override;
    std::ostream& save(std::ostream& os, bool with_children) const override;

    int32_t lt_id = -1;
};

} // namespace krel::sg
