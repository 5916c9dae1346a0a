/*
 * Expands the shared accessor macro for SoundManager under ManagerName::Sound.
 */
#include "host/Corvane/SoundManager.h"

#include "host/Corvane/NotiConst.h"

namespace Corvane {

CORVANE_BASE_ACCESSOR(SoundManager, soundManager, m_SoundMgr, ManagerName::Sound)

}  // namespace Corvane
