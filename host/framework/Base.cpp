/*
 * Links managers and views to the application facade and the message controller. The facade is
 * looked up on first use and remembered; empty name lists return early, so they create no
 * controller entry.
 */
#include "host/framework/Base.h"

#include "host/framework/Facade.h"

namespace Corvane {

AppFacade& Base::facade() {
    if (m_Facade == nullptr) {
        m_Facade = &AppFacade::Instance();
    }
    return *m_Facade;
}

void Base::RegisterMessage(IView* view, const std::vector<std::string>& names) {
    if (names.empty()) {
        return;
    }
    Controller::Instance().RegisterViewCommand(view, names);
}

void Base::RemoveMessage(IView* view, const std::vector<std::string>& names) {
    if (names.empty()) {
        return;
    }
    Controller::Instance().RemoveViewCommand(view, names);
}

}  // namespace Corvane
