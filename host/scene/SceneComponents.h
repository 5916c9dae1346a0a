#pragma once

namespace Corvane {

// Declares the scene helpers' component types with their serialized fields, so scene
// files can create them by name (idempotent).
void RegisterSceneComponents();

}  // namespace Corvane
