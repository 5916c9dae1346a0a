#include "binding/lua/LuaApi.h"
