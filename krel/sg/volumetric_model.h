#pragma once

#include "krel/gl/texture_impl.h"
#include "krel/sg/primitive.h"

#include <memory>
#include <string>
#include <vector>

namespace krel::sg
{

// What the 3D views need of a live effect that draws into the scene: its
// kind, whether it is volumetric, drawing at a size, its result and how the
// result is blended.
class volumetric_effect
{
  public:
    virtual ~volumetric_effect() = default;
    // The effect's type name; the views take "stack_fx" effects only.
    virtual std::string type_name() const = 0;
    virtual bool is_volumetric() const = 0;
    virtual void process(int32_t width, int32_t height) = 0;
    virtual gl::texture_rectangle result() const = 0;
    virtual int32_t blend_mode() const = 0;
    virtual float opacity() const = 0;
};

// The live effects in the order they were made. Effects are held weakly: an
// effect that is gone drops out of the list.
class volumetric_effect_registry
{
  public:
    static volumetric_effect_registry& instance();
    void add(const std::shared_ptr<volumetric_effect>& effect) { effects_.push_back(effect); }
    void clear() { effects_.clear(); }
    std::vector<std::shared_ptr<volumetric_effect>> live();

  private:
    std::vector<std::weak_ptr<volumetric_effect>> effects_;
};

// The kind through which volumetric effect stacks draw into the 3D views:
// where it is rendered, each such effect draws at the view's size and is
// blended over what the view holds at that moment. It draws no geometry.
class volumetric_model : public primitive
{
  public:
    explicit volumetric_model(const std::string& model_name);
    volumetric_model(const volumetric_model& other);
    ~volumetric_model() override;

    int32_t get_type() const override { return primitive_type_volumetric_model; }
    bool is_a(int32_t type) const override { return type == primitive_type_volumetric_model; }
    void render(const render_options& options) override;
    void load(std::istream& is) override;
    std::ostream& save(std::ostream& os, bool with_children) const override;

  private:
    // The view as it was before each effect.
    gl::texture_rectangle background_{true};
};

} // namespace krel::sg
