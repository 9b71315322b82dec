# armhf: 32-bit ARMv7 with hardware floating point (Raspberry Pi on a
# 32-bit system).
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(sablona_triplet arm-linux-gnueabihf)
set(sablona_qemu qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
