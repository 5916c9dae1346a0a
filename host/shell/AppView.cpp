/*
 * Registers the view for the loading messages when it is created and ignores each one that
 * arrives.
 */
#include "host/shell/AppView.h"

#include "host/shell/NotiConst.h"

namespace Corvane {

const std::vector<std::string>& AppView::MessageList() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::vector<std::string> names = {
        NotiConst::UPDATE_LOADING,  NotiConst::UPDATE_MESSAGE, NotiConst::UPDATE_EXTRACT,
        NotiConst::UPDATE_PROGRESS, NotiConst::UPDATE_FINISH,  NotiConst::UPDATE_TIMEOUT,
    };
    return names;
}

void AppView::OnCreate() {
    RemoveMessage(this, MessageList());
    RegisterMessage(this, MessageList());
}

void AppView::OnMessage(IMessage&) {}

}  // namespace Corvane
