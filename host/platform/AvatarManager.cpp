#include "host/platform/AvatarManager.h"

#include "host/shell/NotiConst.h"

namespace Corvane {

CORVANE_BASE_ACCESSOR(AvatarManager, avatarManager, m_avatarMgr, ManagerName::Avatar)

}  // namespace Corvane
