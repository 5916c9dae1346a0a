#pragma once

namespace corvane_app {

// `corvane api`: prints the script API reference produced from the registration code.
int PrintApiReference();

}  // namespace corvane_app
