#include "host/shell/TimerManager.h"

#include "host/shell/NotiConst.h"

namespace Corvane {

CORVANE_BASE_ACCESSOR(TimerManager, timerManager, m_TimerMgr, ManagerName::Timer)

}  // namespace Corvane
