# armhf: 32-bit ARMv7 with hardware floating point (Raspberry Pi on a
# 32-bit system).
set(sablona_triplet arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
