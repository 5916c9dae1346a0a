# Every third-party library comes from Debian packages (see docs/dependencies.md).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# LuaJIT is linked from its static archive (the same package ships it): the JIT then
# places compiled code within a near call of the host, and the calls compiled script
# code makes into the binding's fast path (binding/core/FastPath.h) cost about half of
# calls into a shared library mapped far away. Executables export the Lua C API, as the
# shared library did, for the Lua C modules loaded beside it (LPeg, lua-cjson).
pkg_check_modules(LUAJIT REQUIRED luajit)
find_library(LUAJIT_STATIC_LIBRARY NAMES libluajit-5.1.a HINTS ${LUAJIT_LIBRARY_DIRS} REQUIRED)
add_library(corvane_luajit INTERFACE)
target_include_directories(corvane_luajit SYSTEM INTERFACE ${LUAJIT_INCLUDE_DIRS})
target_link_libraries(corvane_luajit INTERFACE ${LUAJIT_STATIC_LIBRARY} m ${CMAKE_DL_LIBS})
target_link_options(corvane_luajit INTERFACE
  "LINKER:--dynamic-list=${CMAKE_CURRENT_LIST_DIR}/lua-api.dynlist")
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Protobuf REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(utf8cpp REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(absl REQUIRED)
find_package(SDL2 CONFIG REQUIRED)
find_package(SDL2_mixer CONFIG REQUIRED)

# LPeg and lua-cjson: link the Lua 5.1 builds directly; their pkg-config files
# require PUC Lua, which must not end up on the include path beside LuaJIT.
find_library(LUA_LPEG_LIBRARY NAMES lua5.1-lpeg liblua5.1-lpeg.so.2 REQUIRED)
find_library(LUA_CJSON_LIBRARY NAMES lua5.1-cjson REQUIRED)

if(NOT EXISTS /usr/include/asio.hpp)
  message(FATAL_ERROR "standalone Asio (libasio-dev) not found")
endif()
add_library(corvane_asio INTERFACE)
# Asio picks its allocator by whether a standard header came first; one fixed choice
# keeps every file pairing allocations with the matching free.
target_compile_definitions(corvane_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_DISABLE_STD_ALIGNED_ALLOC)
target_link_libraries(corvane_asio INTERFACE Threads::Threads)

if(NOT EXISTS /usr/include/CLI/CLI.hpp)
  message(FATAL_ERROR "CLI11 (libcli11-dev) not found")
endif()
