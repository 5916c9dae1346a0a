/*
 * Holds the string keys under which StartUpCommand registers the network command and adds the
 * managers, and by which other code, such as the script calls in Util, finds them again, so that
 * both sides share one spelling.
 */
#pragma once

namespace Corvane {

// The facade's message names.
struct NotiConst {
    static constexpr const char* START_UP = "StartUp";
    static constexpr const char* DISPATCH_MESSAGE = "DispatchMessage";
    static constexpr const char* UPDATE_LOADING = "UpdataLoading";
    static constexpr const char* UPDATE_MESSAGE = "UpdateMessage";
    static constexpr const char* UPDATE_EXTRACT = "UpdateExtract";
    static constexpr const char* UPDATE_DOWNLOAD = "UpdateDownload";
    static constexpr const char* UPDATE_PROGRESS = "UpdateProgress";
    static constexpr const char* UPDATE_FINISH = "UpdateFinish";
    static constexpr const char* UPDATE_TIMEOUT = "UpdateTimeout";
};

// The manager registry's names.
struct ManagerName {
    static constexpr const char* Lua = "LuaManager";
    static constexpr const char* Avatar = "AvatarManager";
    static constexpr const char* Game = "GameManager";
    // The value matches neither the constant nor the class TimerManager, so a lookup by plain
    // string has to use "TimeManager".
    static constexpr const char* Timer = "TimeManager";
    static constexpr const char* Sound = "SoundManager";
    static constexpr const char* Panel = "PanelManager";
    static constexpr const char* Network = "NetworkManager";
    static constexpr const char* Resource = "ResourceManager";
    static constexpr const char* Thread = "ThreadManager";
    static constexpr const char* Payment = "PaymentManager";
    static constexpr const char* Push = "PushManager";
};

}  // namespace Corvane
