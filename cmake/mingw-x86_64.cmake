# Cross toolchain: 64-bit Windows, posix thread model. Used for tests on hosts that cannot
# run 32-bit processes (Wine's 32-bit loader needs the kernel's IA-32 emulation).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
