#include "binding/core/Surface.h"

#include <sstream>

#include "binding/core/Class.h"

namespace binding {

std::string DescribeSurface(const LuaState& state) {
    std::ostringstream out;
    out << "# Script-visible surface\n\n"
        << "Generated from the registration code by `corvane api`; do not edit by hand\n"
        << "(`scripts/api-reference` rewrites it, and a test checks it is current).\n";
    for (const SurfaceClass& c : state.data().surface) {
        out << "\n## " << c.fullName << "\n\n";
        if (c.base != nullptr && c.base->registered) {
            out << "Derives from `" << c.base->fullName << "`.\n\n";
        }
        if (c.members.empty()) {
            out << "(a type only)\n";
            continue;
        }
        out << "| member | kind |\n|---|---|\n";
        for (const SurfaceClass::Member& m : c.members) {
            out << "| `" << m.name << "` | " << m.kind;
            if (m.kind.find("property") != std::string::npos) {
                out << (m.writable ? ", read-write" : ", read-only");
            }
            if (m.overloads > 1) {
                out << ", " << m.overloads << " overloads";
            }
            out << " |\n";
        }
    }
    return out.str();
}

}  // namespace binding
