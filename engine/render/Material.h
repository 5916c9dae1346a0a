#pragma once

#include <map>
#include <string>

#include "engine/render/RenderTarget.h"

namespace engine {

// How a source image is drawn into a destination: named float properties and numbered
// passes. The plain material has one pass, a scaled copy (see Blit); materials of the
// engine's own derive from it and run their passes on the CPU.
class Material {
  public:
    explicit Material(std::string name = "Default") : name_(std::move(name)) {}
    virtual ~Material() = default;

    const std::string& name() const { return name_; }
    void SetFloat(const std::string& property, float value) { floats_[property] = value; }
    // The property's value, or `fallback` when it was never set.
    float GetFloat(const std::string& property, float fallback = 0) const;
    bool HasFloat(const std::string& property) const { return floats_.contains(property); }

    virtual int passCount() const { return 1; }
    // Draws `source` over the whole of `destination` with pass `pass`; false for a
    // pass the material lacks or a released target.
    virtual bool Apply(const RenderTarget& source, RenderTarget& destination, int pass) const;

  private:
    std::string name_;
    std::map<std::string, float> floats_;
};

// Two passes of a separable Gaussian blur: pass 0 blurs along rows, pass 1 along
// columns. Each takes five samples (weights 1 4 6 4 1) spaced "_BlurSize" pixels apart
// (default 1), read with linear interpolation and clamped at the image's edges, so a
// larger "_BlurSize" spreads the blur wider at the same cost. A destination of another
// size gets the scaled source, blurred.
class BlurMaterial : public Material {
  public:
    static constexpr int kHorizontalPass = 0;
    static constexpr int kVerticalPass = 1;

    BlurMaterial() : Material("Blur") {}
    int passCount() const override { return 2; }
    bool Apply(const RenderTarget& source, RenderTarget& destination, int pass) const override;
};

}  // namespace engine
