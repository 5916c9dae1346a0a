/*
 * Expands the shared accessor macro for TimerManager under ManagerName::Timer.
 */
#include "host/Corvane/TimerManager.h"

#include "host/Corvane/NotiConst.h"

namespace Corvane {

CORVANE_BASE_ACCESSOR(TimerManager, timerManager, m_TimerMgr, ManagerName::Timer)

}  // namespace Corvane
