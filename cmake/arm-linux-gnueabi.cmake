# armel: 32-bit ARM with software floating point, built for ARMv5TE, so
# that it also runs on ARMv6 boards (Raspberry Pi 1 and Zero) and ARMv7.
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(sablona_triplet arm-linux-gnueabi)
set(sablona_qemu qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
