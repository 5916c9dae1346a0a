#include "host/shell/SoundManager.h"

#include "host/shell/NotiConst.h"

namespace Corvane {

CORVANE_BASE_ACCESSOR(SoundManager, soundManager, m_SoundMgr, ManagerName::Sound)

}  // namespace Corvane
